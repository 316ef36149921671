// putBlock on a FOSSIL port hands the driver the block through its block
// write, and each byte it has no room for through putChar's transmit:
// what reaches the line, the count sent, the status and the shadows must
// be those of sending it byte by byte through putChar, whatever holds the
// output back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_status.h"
#include "comm/fossil/fossil_layer.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/drivers/fossil.h"
#include "pc/lines/loopback.h"
#include "resident_fossil.h"

namespace {

using comm::PortRecord;

constexpr std::size_t kRing = pc::FossilDriver::kOutputSize;

// A peer that reads what reached it at each of the driver's delivery
// points (the driver flushes its line there), while the line holds at
// most perFlush bytes between two; the flushes can also move its modem
// lines or send it flow characters.
class PacedPeerLine : public pc::LoopbackLine {
 public:
  explicit PacedPeerLine(std::size_t perFlush) { setOutputLimit(perFlush); }
  void flush() override {
    LoopbackLine::flush();
    ++flushes;
    if (onFlush) onFlush(*this, flushes);
    received += takeSent();
  }
  std::function<void(PacedPeerLine&, int flush)> onFlush;
  std::string received;
  int flushes = 0;
};

struct Outcome {
  std::string received;
  uint16_t sent = 0, status = 0, outputUsed = 0;
  uint8_t modemShadow = 0, lineShadow = 0;
  int transmitCalls = 0, blockCalls = 0;
  bool leakedWhileHeld = false;
};

struct Case {
  const char* name;
  std::size_t length;
  std::size_t perFlush;
  // Sets the port and the line up before the block; the line's onFlush may
  // note a leak through *leaked.
  std::function<void(PortRecord*, PacedPeerLine&, bool* leaked)> prepare;
  bool whole;  // every byte reaches the peer
};

std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// The block sent once with the given block write, on a machine of its own.
Outcome sendBlock(const Case& c, bool byCharacter) {
  support::startTestMachine();
  comm::initPortRegistry();
  comm::initFossilLayer();
  if (byCharacter) {
    comm::DeviceLayer layer = comm::fossilLayer();
    layer.writeBlock = comm::writeBlockByCharacter;
    comm::installLayer(layer);
  }
  auto line = std::make_shared<PacedPeerLine>(c.perFlush);
  Outcome outcome;
  {
    support::ResidentFossil resident({line});
    PortRecord* port = nullptr;
    EXPECT_TRUE(comm::deviceLayer().openPort(port, 0, 5000, 5000));
    c.prepare(port, *line, &outcome.leakedWhileHeld);
    const std::string data = pattern(c.length);
    resident.forgetCalls();
    comm::putBlock(port, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint16_t>(data.size()),
                   outcome.sent);
    outcome.status = comm::getCommStatus();
    for (const pc::Registers& call : resident.calls()) {
      outcome.transmitCalls += call.ah() == 0x01;
      outcome.blockCalls += call.ah() == 0x19;
    }
    outcome.modemShadow = port->modemStatusShadow;
    outcome.lineShadow = port->lineStatusShadow;
    line->onFlush = nullptr;
    outcome.outputUsed = comm::outputCount(port);
    if (c.whole) {
      // What the driver still holds leaves once the peer reads.
      line->setOutputLimit(static_cast<std::size_t>(-1));
      resident.driver().flush();
      line->flush();
      EXPECT_EQ(line->received, data) << c.name << (byCharacter ? ", byte by byte" : ", as a block");
    }
    outcome.received = line->received;
    comm::deviceLayer().closePort(port);
  }
  pc::shutDownMachine();
  return outcome;
}

void noSetUp(PortRecord*, PacedPeerLine&, bool*) {}

TEST(FossilBlockWriteTest, SendsAsPutCharWouldByteByByte) {
  const Case cases[] = {
      {"a block that fits", 100, 1 << 20, noSetUp, true},
      {"larger than the driver's buffer, round its end", 3 * kRing + 517, 1000, noSetUp, true},
      {"held by CTS", 2 * kRing, 1 << 20,
       [](PortRecord* port, PacedPeerLine& line, bool* leaked) {
         comm::enableHardwareFlow(port, 4000, 1000,
                                  comm::hardware_flow::kRtsCarriesReceiveFlow | comm::hardware_flow::kSendWhileCts);
         line.setCts(false);
         line.onFlush = [leaked](PacedPeerLine& l, int flush) {
           if (!l.sent().empty() && flush < 5) *leaked = true;
           if (flush == 5) l.setCts(true);
         };
       },
       true},
      {"held by XOFF", 2 * kRing, 1 << 20,
       [](PortRecord* port, PacedPeerLine& line, bool* leaked) {
         comm::deviceLayer().setSoftwareFlow(port, true, 0, 0, comm::software_flow::kTransmitSide);
         line.peerSends("\x13");
         comm::deviceLayer().charReady(port);  // the driver takes the XOFF
         line.onFlush = [leaked](PacedPeerLine& l, int flush) {
           if (!l.sent().empty() && flush < 5) *leaked = true;
           if (flush == 5) l.peerSends("\x11");
         };
       },
       true},
      // The bytes that find no room are dropped one by one, as putChar's
      // waiting transmit drops them; the block still counts as sent.
      {"carrier lost while the buffer is full", 2 * kRing, 0,
       [](PortRecord*, PacedPeerLine& line, bool*) {
         line.onFlush = [](PacedPeerLine& l, int flush) {
           if (flush == 3) l.setCarrier(false);
         };
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome block = sendBlock(c, false);
    const Outcome single = sendBlock(c, true);
    EXPECT_EQ(block.sent, c.length);
    EXPECT_EQ(block.sent, single.sent);
    EXPECT_EQ(block.status, 0);
    EXPECT_EQ(block.status, single.status);
    EXPECT_EQ(block.received, single.received);
    // Carrier and time-out as the last transmit left them.
    EXPECT_EQ(block.modemShadow & 0x80, c.whole ? 0x80 : 0);
    EXPECT_EQ(block.lineShadow & 0x80, c.whole ? 0 : 0x80);
    EXPECT_EQ(block.modemShadow & 0x80, single.modemShadow & 0x80);
    EXPECT_EQ(block.lineShadow & 0x80, single.lineShadow & 0x80);
    if (!c.whole) {
      // Where the line took nothing, the rest of the state is that of
      // byte by byte too: the first bytes wait in the driver.
      EXPECT_EQ(block.outputUsed, kRing);
      EXPECT_EQ(block.outputUsed, single.outputUsed);
      EXPECT_EQ(block.modemShadow, single.modemShadow);
      EXPECT_EQ(block.lineShadow, single.lineShadow);
    }
    EXPECT_FALSE(block.leakedWhileHeld);
    EXPECT_FALSE(single.leakedWhileHeld);
    EXPECT_EQ(single.blockCalls, 0);
    EXPECT_EQ(single.transmitCalls, static_cast<int>(c.length));
    // The block goes in large pieces: a transmit only where the driver had
    // no room, and for the last byte.
    EXPECT_GT(block.blockCalls, 0);
    if (c.whole) EXPECT_LT(block.transmitCalls, single.transmitCalls / 4);
  }
}

// Without the waiting transmit, the first byte the driver has no room for
// ends the block with 12921, as putChar's refused transmit does.
TEST(FossilBlockWriteTest, WithoutWaitingTheBlockStopsWhereRoomEnds) {
  const Case full{"", kRing + 300, 0,
                  [](PortRecord* port, PacedPeerLine&, bool*) {
                    comm::clearOptions(port, comm::option::kFossilWaitingSend);
                  },
                  false};
  const Outcome block = sendBlock(full, false);
  const Outcome single = sendBlock(full, true);
  EXPECT_EQ(block.sent, kRing);
  EXPECT_EQ(block.status, 12921);
  EXPECT_EQ(block.sent, single.sent);
  EXPECT_EQ(block.status, single.status);
  EXPECT_EQ(block.outputUsed, single.outputUsed);
}

}  // namespace
