// A port set up with txburst: at a transmitter-empty interrupt with the
// 16550A's FIFO on, the service fills the FIFO from the output ring. CTS
// and XOFF then stop the output at the next block, never later, and the
// bytes arrive whole and in order; without a working FIFO the port sends
// one byte per interrupt as without the setting.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "comm/port_registry.h"
#include "comm/uart/uart_chip.h"
#include "pc/io/io.h"
#include "uart_machine.h"

namespace {

using comm::PortRecord;

constexpr uint16_t kCom1 = 0x3F8;
constexpr int kFifoBlock = 16;
constexpr char kXon = 17, kXoff = 19;

comm::DeviceLayer& layer() { return comm::deviceLayer(); }

std::string text(std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += static_cast<char>(' ' + i % 95);
  return s;
}

class UartBurstTest : public support::UartMachineTest {
 protected:
  // COM1 with the given port items, open with rings of ringSize, its FIFO
  // on when asked.
  PortRecord* openCom1(const std::string& items, bool fifo = true, uint16_t ringSize = 5000) {
    attach(0, items);
    start();
    PortRecord* port = open(0, ringSize);
    if (fifo) comm::setFifo(kCom1, true, 8);
    return port;
  }
  void put(PortRecord* port, const std::string& bytes) {
    for (char ch : bytes) layer().putChar(port, static_cast<uint8_t>(ch));
  }
  // One delivery point, then the peer takes what reached it, making room.
  void step() {
    pc::deliver();
    received += line().takeSent();
  }
  bool receivedAll(std::size_t count) {
    return support::pumpUntil([&] {
      received += line().takeSent();
      return received.size() >= count;
    });
  }

  std::string received;
};

struct ModeCase {
  const char* name;
  const char* items;
  bool fifo;
  int takenWhileStalled;  // from the ring, while the line takes no more
};

class UartBurstModeTest : public UartBurstTest, public ::testing::WithParamInterface<ModeCase> {};

// The line takes one byte and then nothing: the first byte goes, and the
// transmitter-empty interrupt that follows loads the chip with one byte,
// or with a FIFO's worth.
TEST_P(UartBurstModeTest, TransmitterEmptyInterruptLoadsAByteOrAFifosWorth) {
  const ModeCase& c = GetParam();
  PortRecord* port = openCom1(c.items, c.fifo);
  ASSERT_NE(port, nullptr);
  // CTS low and unwatched: the full line then brings no modem-status
  // interrupt, whose service would wait for THR to empty.
  line().setCts(false);
  support::pump();
  line().setOutputLimit(1);
  const std::string bytes = text(100);
  put(port, bytes);
  support::pump(50);
  EXPECT_EQ(100 - port->outCount, c.takenWhileStalled);

  line().setOutputLimit(1000);
  ASSERT_TRUE(receivedAll(bytes.size()));
  EXPECT_EQ(received, bytes);
  support::pump();
  EXPECT_TRUE(port->txIdle);
  EXPECT_EQ(pc::inb(kCom1 + 1), 13) << "the transmitter-empty source off again";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UartBurstModeTest,
    ::testing::Values(ModeCase{"Burst", "uart=16550a,txburst", true, 1 + kFifoBlock},
                      ModeCase{"Classic", "uart=16550a", true, 2},
                      ModeCase{"BurstWithTheFifoOff", "txburst", false, 2},
                      ModeCase{"BurstOnAChipWhoseFifoFails", "uart=16550,txburst", true, 2},
                      ModeCase{"BurstOnAChipWithoutFifo", "uart=16450,txburst", true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartBurstTest, BlocksCutAtTheRingsEndLoseNothing) {
  PortRecord* port = openCom1("txburst", true, 37);
  ASSERT_NE(port, nullptr);
  const std::string bytes = text(600);
  std::size_t queued = 0;
  ASSERT_TRUE(support::pumpUntil([&] {
    while (queued < bytes.size() && layer().transmitReady(port))
      layer().putChar(port, static_cast<uint8_t>(bytes[queued++]));
    received += line().takeSent();
    return received.size() >= bytes.size();
  }));
  EXPECT_EQ(received, bytes);
}

// The peer stops the output while blocks are under way: at most one more
// block leaves the ring, what reached the peer is in order, and the rest
// follows whole once the peer lets it.
struct StopCase {
  const char* name;
  void (*setUp)(PortRecord* port, pc::LoopbackLine& line);
  void (*stop)(pc::LoopbackLine& line);
  void (*go)(pc::LoopbackLine& line);
  uint8_t blockedBy;
};

class UartBurstStopTest : public UartBurstTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UartBurstStopTest, PeerStopsTheOutputWithinOneBlockAndNothingIsLost) {
  const StopCase& c = GetParam();
  PortRecord* port = openCom1("txburst");
  ASSERT_NE(port, nullptr);
  c.setUp(port, line());
  support::pump();
  line().setOutputLimit(24);  // the peer takes this much per turn, CTS low while it is full
  const std::string bytes = text(300);
  put(port, bytes);
  while (received.size() < 60) step();
  const int takenAtStop = 300 - port->outCount;
  c.stop(line());
  for (int turn = 0; turn < 200; ++turn) step();
  EXPECT_LE(300 - port->outCount - takenAtStop, kFifoBlock) << "more than a block after the stop";
  EXPECT_LT(received.size(), bytes.size());
  EXPECT_EQ(received, bytes.substr(0, received.size()));
  EXPECT_EQ(port->txBlocked, c.blockedBy);

  c.go(line());
  ASSERT_TRUE(receivedAll(bytes.size()));
  EXPECT_EQ(received, bytes);
  EXPECT_EQ(port->inCount, 0) << "XON and XOFF are not stored";
}

INSTANTIATE_TEST_SUITE_P(
    Stops, UartBurstStopTest,
    ::testing::Values(StopCase{"Cts",
                               [](PortRecord* port, pc::LoopbackLine&) {
                                 layer().setHardwareFlow(port, true, 4000, 500, 0x0A);
                               },
                               [](pc::LoopbackLine& line) { line.setCts(false); },
                               [](pc::LoopbackLine& line) { line.setCts(true); }, 1},
                      // CTS unwatched and low, as in the mode test.
                      StopCase{"Xoff",
                               [](PortRecord* port, pc::LoopbackLine& line) {
                                 layer().setSoftwareFlow(port, true, 0, 0, 0x02);
                                 line.setCts(false);
                               },
                               [](pc::LoopbackLine& line) { line.peerSends(std::string(1, kXoff)); },
                               [](pc::LoopbackLine& line) { line.peerSends(std::string(1, kXon)); }, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// CTS falls while the ring is empty and the chip still holds a block:
// the modem-status interrupt finds nothing to hold, so output queued now
// is held by the block's own look at CTS.
TEST_F(UartBurstTest, OutputQueuedWhileCtsIsLowWaitsThoughABlockIsStillGoing) {
  PortRecord* port = openCom1("txburst");
  ASSERT_NE(port, nullptr);
  layer().setHardwareFlow(port, true, 4000, 500, 0x0A);
  line().setOutputLimit(24);  // CTS falls once the peer holds 24 bytes
  const std::string first = text(1 + 2 * kFifoBlock), second = text(50);
  put(port, first);
  support::pump(50);
  ASSERT_EQ(line().sent().size(), 24u);
  ASSERT_EQ(port->outCount, 0);

  line().setCts(false);  // and the peer keeps it low once it has room
  put(port, second);
  step();
  support::pump(50);
  received += line().takeSent();
  EXPECT_EQ(received, first) << "what the chip held, and nothing queued after CTS fell";
  EXPECT_EQ(port->outCount, second.size());
  EXPECT_EQ(port->txBlocked, 1);

  line().setCts(true);
  ASSERT_TRUE(receivedAll(first.size() + second.size()));
  EXPECT_EQ(received, first + second);
}

}  // namespace
