// Reading the input ring in place on the UART layer: the bytes lie where
// the interrupt service put them, up to the ring's end, and skipping them
// counts them as read as getChar would, held flow control released.
#include <gtest/gtest.h>

#include <string>

#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "uart_machine.h"

namespace {

// Each test opens its own port, lets the peer send, waits for the bytes to be counted in the ring,
// then alternates looking at them in place with skipping them.
class UartInputInPlaceTest : public support::UartMachineTest {
 protected:
  comm::PortRecord* openCom1(uint16_t ringSize) {
    attach(0);
    start();
    return open(0, ringSize);
  }
  // Holds once at least count bytes are unread, so more may already be in the ring when it
  // returns.
  bool arrived(comm::PortRecord* port, uint16_t count) {
    return support::pumpUntil([&] { return port->inCount >= count; });
  }
  // Copies the readable run without consuming it: the same bytes show again until skipInput or
  // getChar takes them.
  static std::string inPlace(comm::PortRecord* port) {
    const std::span<const uint8_t> in = comm::inputInPlace(port);
    return std::string(in.begin(), in.end());
  }
};

TEST_F(UartInputInPlaceTest, BytesAreReadInPlaceUpToTheRingsEnd) {
  comm::PortRecord* port = openCom1(10);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(inPlace(port), "") << "nothing received";
  line().peerSends("abcdefg");
  ASSERT_TRUE(arrived(port, 7));
  EXPECT_EQ(inPlace(port), "abcdefg");
  comm::skipInput(port, 5);
  EXPECT_EQ(port->inCount, 2);
  EXPECT_EQ(inPlace(port), "fg");
  line().peerSends("hijkl");
  ASSERT_TRUE(arrived(port, 7));
  // Seven bytes are unread, but f to j fill offsets 5 to 9 and k and l lie at 0 and 1, so one run
  // shows only five.
  EXPECT_EQ(inPlace(port), "fghij") << "the ring wraps after ten";
  comm::skipInput(port, 5);
  EXPECT_EQ(inPlace(port), "kl");
  uint8_t ch = 0;
  comm::deviceLayer().getChar(port, ch);
  EXPECT_EQ(ch, 'k') << "getChar goes on where the skip ended";
}

TEST_F(UartInputInPlaceTest, SkippingBelowTheResumeLevelReleasesHeldLines) {
  comm::PortRecord* port = openCom1(100);
  ASSERT_NE(port, nullptr);
  comm::enableHardwareFlow(port, 80, 20, 0x0A);
  line().peerSends(std::string(90, 'x'));
  ASSERT_TRUE(arrived(port, 81));
  support::pump();
  ASSERT_TRUE(port->flowLinesHeld);
  EXPECT_FALSE(line().rts());
  // How many bytes got in before the peer stopped is not fixed, so the skip is worked out from the
  // count to leave exactly 30.
  const uint16_t held = port->inCount;
  comm::skipInput(port, static_cast<uint16_t>(held - 30));
  EXPECT_TRUE(port->flowLinesHeld) << "still above the resume level";
  // 30 less 11 leaves 19, just under the resume level of 20.
  comm::skipInput(port, 11);
  EXPECT_EQ(port->inCount, 19);
  EXPECT_FALSE(port->flowLinesHeld);
  EXPECT_TRUE(line().rts());
}

}  // namespace
