// The port operations on the UART layer, with the chip model on a loopback
// line: what they queue leaves through the interrupt service, and what they
// wait for arrives through it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "pc/runtime/text.h"
#include "uart_machine.h"

namespace {

using comm::PortRecord;
namespace option = comm::option;
namespace status = comm::status;

// Drives the port operations against a chip model whose far end the test plays itself. Dropping
// CTS on a port that watches it holds queued bytes in the output ring, so a test can fill the ring
// to an exact count; raising CTS lets them out to be compared with what the line sent. Input goes
// the other way: the peer sends, and pumping the machine moves the bytes into the input ring for
// the reads. Option and CTS changes carry over to the later steps of the same test, so the order
// of those steps matters.
constexpr uint16_t kTimeout = 18;  // ticks: about a second

class UartPortOpsTest : public support::UartMachineTest {
 protected:
  PortRecord* openWithHeldOutput(uint16_t ringSize) {
    attach(0);
    start();
    PortRecord* port = open(0, ringSize);
    if (port == nullptr) return nullptr;
    comm::enableHardwareFlow(port, 0, 0, 0x08);  // CTS watched
    line().setCts(false);
    support::pump();
    return port;
  }
  PortRecord* openPlain() {
    attach(0);
    start();
    return open(0, 100);
  }
  // The count is the total the line holds since the last takeSent(), not the number still to come.
  // CTS stays up afterwards, so a test that wants output held again must drop it.
  void releaseOutput(std::size_t count) {
    line().setCts(true);
    support::pumpUntil([&] { return line().sent().size() >= count; });
  }
};

TEST_F(UartPortOpsTest, PutStringWithAndWithoutPartialWrites) {
  PortRecord* port = openWithHeldOutput(10);
  ASSERT_NE(port, nullptr);
  comm::putString(port, "0123456789AB");
  // Twelve characters meet a ring of ten: the first ten are queued, the last two are lost, and the
  // overflow is still reported.
  EXPECT_EQ(comm::getCommStatus(), status::kRingOverflow + status::kReported);
  EXPECT_EQ(comm::outputCount(port), 10);
  releaseOutput(10);
  EXPECT_EQ(line().takeSent(), "0123456789");

  // releaseOutput() left CTS up. Without dropping it again, a count of 0 below could also mean
  // that the characters had already gone out.
  line().setCts(false);
  support::pump();
  comm::clearOptions(port, option::kPartialWrites);
  comm::putString(port, "0123456789AB");
  EXPECT_EQ(comm::getCommStatus(), status::kRingOverflow + status::kReported);
  // Without partial writes a string goes in whole or not at all: twelve do not fit even an empty
  // ring of ten, so none are queued.
  EXPECT_EQ(comm::outputCount(port), 0);
  comm::putString(port, "fits");
  EXPECT_EQ(comm::getCommStatus(), 0);
  releaseOutput(4);
  EXPECT_EQ(line().sent(), "fits");
}

TEST_F(UartPortOpsTest, PutBlockSendsWhatFitsAcrossTheEndOfTheRing) {
  PortRecord* port = openWithHeldOutput(50);
  ASSERT_NE(port, nullptr);
  // Ten bytes through first, so that the ring's write position is at 10.
  comm::putString(port, "0123456789");
  releaseOutput(10);
  EXPECT_EQ(line().takeSent(), "0123456789");
  line().setCts(false);
  support::pump();

  std::vector<uint8_t> block(100);
  // The letters differ from their neighbours, so a byte lost or swapped where the ring wraps shows
  // in the final comparison.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>('A' + i % 26);
  uint16_t sent = 0;
  comm::putBlock(port, block.data(), 20, sent);
  EXPECT_EQ(sent, 20);

  comm::clearOptions(port, option::kPartialWrites);
  comm::putBlock(port, block.data() + 20, 80, sent);
  // Twenty of the fifty places are taken, so eighty bytes cannot go in whole and none do.
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(comm::getCommStatus(), status::kRingOverflow + status::kReported);

  comm::setOptions(port, option::kPartialWrites);
  comm::putBlock(port, block.data() + 20, 80, sent);  // 30 fit: up to the end, then from the start
  // The write position is at 10 + 20 = 30: twenty bytes fill places 30 to 49 and ten more fill 0
  // to 9. Unlike putString(), a partial block leaves the status at 0, and only the sent count
  // tells that it was cut.
  EXPECT_EQ(sent, 30);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(comm::outputFree(port), 0);
  releaseOutput(50);
  EXPECT_EQ(line().sent(), std::string(block.begin(), block.begin() + 50));
  comm::drainOutput(port, kTimeout);
  EXPECT_EQ(comm::getCommStatus(), 0);
}

TEST_F(UartPortOpsTest, DrainOutputTimesOutWhileOutputIsHeld) {
  PortRecord* port = openWithHeldOutput(50);
  ASSERT_NE(port, nullptr);
  comm::putString(port, "stuck");
  comm::drainOutput(port, 2);
  // The timeout does not discard the queued output: the same five characters leave once CTS is up.
  EXPECT_EQ(comm::getCommStatus(), status::kTimeout + status::kReported);
  line().setCts(true);
  comm::drainOutput(port, kTimeout);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(line().sent(), "stuck");
}

TEST_F(UartPortOpsTest, DelimitedReads) {
  PortRecord* port = openPlain();
  ASSERT_NE(port, nullptr);
  comm::CharSet endOfLine;
  endOfLine.add('\r');
  pc::Text item;

  line().peerSends("OK\rOK\r");
  support::pumpUntil([&] { return comm::inputCount(port) == 6; });
  comm::getDelimited(port, item, 0, endOfLine);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(item.str(), "OK\r");
  comm::clearOptions(port, option::kKeepDelimiter);
  comm::getDelimited(port, item, 0, endOfLine);
  EXPECT_EQ(item.str(), "OK");

  line().peerSends("OK");
  support::pumpUntil([&] { return comm::inputCount(port) == 2; });
  comm::clearOptions(port, option::kIncompleteItems);
  comm::getDelimited(port, item, 0, endOfLine);
  EXPECT_EQ(comm::getCommStatus(), status::kNothingWaiting + status::kReported);
  EXPECT_EQ(item.str(), "");
  // With incomplete items off, a read that finds no delimiter hands back an empty item and leaves
  // both characters waiting; with them on, the next read takes both and reports the item as
  // incomplete.
  EXPECT_EQ(comm::inputCount(port), 2);
  comm::setOptions(port, option::kIncompleteItems);
  comm::getDelimited(port, item, 0, endOfLine);
  EXPECT_EQ(comm::getCommStatus(), status::kItemIncomplete + status::kReported);
  EXPECT_EQ(item.str(), "OK");

  // Waiting: the rest of the line arrives while the read waits.
  comm::clearOptions(port, option::kIncompleteItems);
  line().peerSends("ATZ\r");
  comm::getDelimitedWait(port, item, 0, endOfLine, kTimeout);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(item.str(), "ATZ");
  comm::getDelimitedWait(port, item, 0, endOfLine, 2);
  EXPECT_EQ(comm::getCommStatus(), status::kTimeout + status::kReported);
}

TEST_F(UartPortOpsTest, WaitForStringAndWaitingReads) {
  PortRecord* port = openPlain();
  ASSERT_NE(port, nullptr);
  line().peerSends("\r\nRING\r\nCONNECT 2400\r\n");
  comm::waitForString(port, "CONNECT", kTimeout);
  EXPECT_EQ(comm::getCommStatus(), 0);
  uint8_t ch = 0;
  comm::getCharWait(port, ch, kTimeout);
  // The wait consumes input up to and including the match, so the next character is the space
  // before 2400.
  EXPECT_EQ(ch, ' ');

  comm::waitForString(port, "NO CARRIER", 2);
  EXPECT_EQ(comm::getCommStatus(), status::kTimeout + status::kReported);
  EXPECT_EQ(comm::inputCount(port), 0) << "what arrived was consumed";

  comm::getCharWait(port, ch, 2);
  // On a timeout the character is set to 255, which a line can also deliver as data, so the status
  // has to tell the two apart.
  EXPECT_EQ(ch, 255);
  EXPECT_EQ(comm::getCommStatus(), status::kTimeout + status::kReported);
}

}  // namespace
