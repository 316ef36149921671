// Reading a FOSSIL port's input in place: the driver's block read hands its
// bytes over into the layer's look-ahead, and every input operation serves
// what is left there before the driver's bytes, as if they had never left
// the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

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

constexpr std::size_t kDriverInput = pc::FossilDriver::kInputSize;

comm::DeviceLayer& layer() { return comm::deviceLayer(); }

std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

class FossilInputInPlaceTest : public ::testing::Test {
 protected:
  FossilInputInPlaceTest() {
    support::startTestMachine();
    comm::initPortRegistry();
    comm::initFossilLayer();
    resident = std::make_unique<support::ResidentFossil>(std::array<std::shared_ptr<pc::LoopbackLine>, 8>{line});
    EXPECT_TRUE(layer().openPort(port, 0, 5000, 5000)) << "status " << comm::getCommStatus();
  }
  ~FossilInputInPlaceTest() override {
    for (auto& slot : comm::portSlots())
      if (slot != nullptr) slot->closeProc(slot);
    resident.reset();
    pc::shutDownMachine();
  }

  // The driver takes what the line holds at its calls (a status request
  // calls it whatever the look-ahead holds).
  void letDriverTake() {
    for (int i = 0; i < 20; ++i) layer().lineStatus(port);
  }
  static std::string asText(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }
  std::string takeInPlace(uint16_t most) {
    const std::span<const uint8_t> in = comm::inputInPlace(port);
    const auto count = static_cast<uint16_t>(std::min<std::size_t>(in.size(), most));
    std::string taken = asText(in.first(count));
    comm::skipInput(port, count);
    return taken;
  }
  std::string takeByCharacter(std::size_t most) {
    std::string taken;
    uint8_t ch = 0;
    while (taken.size() < most && layer().charReady(port)) {
      layer().getChar(port, ch);
      EXPECT_EQ(comm::getCommStatus(), 0);
      taken += static_cast<char>(ch);
    }
    return taken;
  }

  std::shared_ptr<pc::LoopbackLine> line = std::make_shared<pc::LoopbackLine>();
  std::unique_ptr<support::ResidentFossil> resident;
  PortRecord* port = nullptr;
};

// What a subpacket's reader leaves behind (the next header, keys typed
// after the upload) is the next input for every operation, with the
// driver empty, and comes before what the driver receives later.
TEST_F(FossilInputInPlaceTest, LeftoversComeFirstToEveryInputOperation) {
  EXPECT_EQ(asText(comm::inputInPlace(port)), "") << "nothing received";
  line->peerSends("subpacket|OO");
  letDriverTake();
  EXPECT_EQ(asText(comm::inputInPlace(port)), "subpacket|OO");
  comm::skipInput(port, 10);
  EXPECT_EQ(line->unread(), 0u);
  EXPECT_EQ(comm::inputCount(port), 2) << "the driver holds none; the look-ahead two";

  EXPECT_TRUE(layer().charReady(port));
  uint8_t ch = 0;
  layer().peekChar(port, ch, 1);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(ch, 'O');
  comm::peekCharWait(port, ch, 1, 0);
  EXPECT_EQ(ch, 'O');
  line->peerSends("k");
  letDriverTake();
  EXPECT_EQ(comm::inputCount(port), 3);
  EXPECT_EQ(asText(comm::inputInPlace(port)), "OO") << "not filled again while it holds bytes";

  // The shadows are not what status requests read: those still ask.
  line->setCarrier(false);
  EXPECT_FALSE(comm::carrierDetected(port));
  line->setCarrier(true);

  EXPECT_EQ(takeByCharacter(10), "OOk");
  layer().getChar(port, ch);
  EXPECT_EQ(comm::getCommStatus(), comm::status::kNothingWaiting + comm::status::kReported)
      << "nothing left, nothing doubled";
}

// Bytes read in place and by character, in turns, over many times the
// look-ahead and round the driver's buffer: all of them in order.
TEST_F(FossilInputInPlaceTest, InPlaceAndByCharacterReadsKeepTheOrder) {
  const std::string sent = pattern(5 * kDriverInput + 1234);
  line->peerSends(sent);
  std::string got = takeByCharacter(100);  // the driver's buffer no longer starts at its start
  std::size_t largest = 0;
  for (int turn = 0; got.size() < sent.size(); ++turn) {
    const std::span<const uint8_t> in = comm::inputInPlace(port);
    largest = std::max(largest, in.size());
    ASSERT_LE(in.size(), kDriverInput);
    got += turn % 3 == 0 ? takeInPlace(uint16_t{777}) : takeInPlace(uint16_t{65535});
    got += takeByCharacter(turn % 5);
    ASSERT_LT(turn, 1000) << "stalled after " << got.size();
  }
  EXPECT_EQ(got, sent);
  EXPECT_GT(largest, kDriverInput / 2) << "a whole buffer's worth at a time";
}

// A flush of the input, and leaving the port for a shell, drop what the
// look-ahead holds with the driver's input; a flush of the output keeps it.
TEST_F(FossilInputInPlaceTest, InputFlushEmptiesTheLookAhead) {
  struct Case {
    const char* name;
    std::function<void(PortRecord*)> act;
    uint16_t left;
  };
  const Case cases[] = {
      {"input flush", comm::flushInput, 0},
      {"both flushed", [](PortRecord* p) { layer().flushBuffers(p, true, true); }, 0},
      {"port left for a shell", [](PortRecord* p) { layer().deactivatePort(p, true); }, 0},
      {"output flush", comm::flushOutput, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line->peerSends("abcdefgh");
    letDriverTake();
    EXPECT_EQ(takeInPlace(2), "ab");
    c.act(port);
    EXPECT_EQ(comm::inputCount(port), c.left);
    EXPECT_EQ(layer().charReady(port), c.left != 0);
    EXPECT_EQ(takeByCharacter(10), c.left != 0 ? "cdefgh" : "");
    layer().activatePort(port, true);
  }
}

// The driver holds the caller (RTS down) at three quarters of its buffer
// and lets go below a quarter: a read in place empties the buffer at once,
// so the caller is let go at that read; while the look-ahead is not read
// up, the driver fills and holds again, so the port buffers at most the
// driver's buffer and the look-ahead.
TEST_F(FossilInputInPlaceTest, HeldCallerIsLetGoWhenTheDriversBufferIsTaken) {
  comm::enableHardwareFlow(port, 4000, 500, 0x0A);
  const std::string first = pattern(kDriverInput - 100);
  line->peerSends(first);
  letDriverTake();
  ASSERT_FALSE(line->rts());

  const std::span<const uint8_t> in = comm::inputInPlace(port);
  EXPECT_EQ(in.size(), first.size()) << "all the driver held";
  EXPECT_TRUE(line->rts()) << "let go at the read, with nothing read by the door yet";

  std::string got = takeInPlace(10);
  const std::string second = pattern(3 * kDriverInput).substr(7);
  line->peerSends(second);
  letDriverTake();
  EXPECT_FALSE(line->rts()) << "held again by the driver's own level";
  EXPECT_EQ(comm::inputCount(port), first.size() - 10 + kDriverInput);
  EXPECT_EQ(comm::inputInPlace(port).size(), first.size() - 10) << "the driver's bytes stay in the driver";

  for (int turn = 0; got.size() < first.size() + second.size(); ++turn) {
    got += takeInPlace(uint16_t{65535});
    ASSERT_LT(turn, 100);
  }
  EXPECT_EQ(got, first + second);
  EXPECT_TRUE(line->rts());
}

}  // namespace
