// The FOSSIL driver against its interface: registers in, registers out,
// over loopback lines on driver ports 0 and 2 (COM1 and COM3; nothing on
// the others). The driver is called directly, its waits go to a callback
// the test plays, and service() stands for the board's delivery points.
#include "pc/drivers/fossil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/memory.h"
#include "pc/io/io.h"
#include "pc/lines/line.h"
#include "pc/lines/loopback.h"

namespace {

constexpr uint16_t kBufferSegment = 0x2000;
constexpr uint16_t kIdentificationSegment = 0xD000;
constexpr uint16_t kSize = pc::FossilDriver::kOutputSize;

// A loopback line that also keeps the framing it was given.
class FramingLine : public pc::LoopbackLine {
 public:
  void setLineSettings(uint32_t rate, uint8_t data, uint8_t par, uint8_t stop) override {
    LoopbackLine::setLineSettings(rate, data, par, stop);
    dataBits = data, parity = par, stopBits = stop;
  }
  uint8_t dataBits = 0, parity = 0, stopBits = 0;
};

auto allRegisters(const pc::Registers& r) {
  return std::make_tuple(r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es, r.flags);
}

uint8_t* memory(uint16_t offset = 0) { return pc::realMemory() + pc::linear(kBufferSegment, offset); }
uint16_t wordAt(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// The machine comes first: starting it clears memory, where the driver
// keeps its name.
struct FreshMachine {
  FreshMachine() { support::startTestMachine(); }
  ~FreshMachine() { pc::shutDownMachine(); }
};

class FossilDriverTest : public ::testing::Test {
 protected:
  FreshMachine machine;
  std::array<std::shared_ptr<FramingLine>, 8> lines{std::make_shared<FramingLine>(), nullptr,
                                                    std::make_shared<FramingLine>()};
  int linesAsked = 0;
  int waits = 0;
  std::function<void()> onWait = [] { FAIL() << "the driver waited"; };
  pc::FossilDriver driver{[this](int port) -> pc::Line* {
                            ++linesAsked;
                            return lines[port].get();
                          },
                          [this] {
                            ++waits;
                            onWait();
                          },
                          kIdentificationSegment};

  FramingLine& line(int port = 0) { return *lines[port]; }

  pc::Registers call(uint8_t function, uint8_t al = 0, uint16_t port = 0) {
    pc::Registers regs;
    regs.setAh(function);
    regs.setAl(al);
    regs.dx = port;
    driver.call(regs);
    return regs;
  }
  uint16_t ax(uint8_t function, uint8_t al = 0, uint16_t port = 0) { return call(function, al, port).ax; }

  // A block function on the test's buffer at 2000:0000.
  uint16_t block(uint8_t function, uint16_t count, uint16_t port = 0) {
    pc::Registers regs;
    regs.setAh(function);
    regs.cx = count;
    regs.dx = port;
    regs.es = kBufferSegment;
    regs.di = 0;
    driver.call(regs);
    return regs.ax;
  }
  uint16_t writeBlock(const std::string& bytes) {
    std::memcpy(memory(), bytes.data(), bytes.size());
    return block(0x19, static_cast<uint16_t>(bytes.size()));
  }
  std::string readBlock(uint16_t most) {
    uint16_t got = block(0x18, most);
    return std::string(reinterpret_cast<const char*>(memory()), got);
  }
  // The information record, 21 bytes asked for, the buffer first all FFh.
  std::array<uint8_t, 21> information(uint16_t asked = 21, uint16_t* copied = nullptr) {
    std::memset(memory(), 0xFF, 21);
    uint16_t count = block(0x1B, asked);
    if (copied != nullptr) *copied = count;
    std::array<uint8_t, 21> record;
    std::memcpy(record.data(), memory(), record.size());
    return record;
  }
  // Fills the output buffer while the line takes nothing.
  void fillOutput() {
    line().setOutputLimit(0);
    ASSERT_EQ(writeBlock(std::string(kSize, 'o')), kSize);
  }
};

// Status of a started port with empty buffers on a line that is up: room,
// output empty; CTS, DSR, carrier and the bit that is always set.
constexpr uint16_t kIdleStatus = 0x60B8;

TEST_F(FossilDriverTest, InitialiseAnswersAndRaisesTheLines) {
  pc::Registers regs = call(0x04);
  EXPECT_EQ(regs.ax, 0x1954);
  EXPECT_EQ(regs.bx, 0x051B);  // revision 5, functions up to 1Bh
  EXPECT_TRUE(line().dtr());
  EXPECT_TRUE(line().rts());
  EXPECT_EQ(ax(0x03), kIdleStatus);
  // The line is asked for once, at the first initialise.
  call(0x04);
  EXPECT_EQ(linesAsked, 1);
}

TEST_F(FossilDriverTest, PortsItDoesNotServeAreLeftAlone) {
  call(0x04, 0, 2);
  call(0x05, 0, 2);  // COM3: deinitialised
  struct Case {
    const char* name;
    uint16_t port;
  };
  const Case ports[] = {{"COM1, not initialised", 0},
                        {"COM2, nothing attached", 1},
                        {"COM3, deinitialised", 2},
                        {"port 8", 8},
                        {"port FFFFh", 0xFFFF}};
  const uint8_t functions[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0x06, 0x09,
                               0x0A, 0x0B, 0x0C, 0x0F, 0x18, 0x19, 0x1B};
  for (const Case& c : ports) {
    for (uint8_t function : functions) {
      SCOPED_TRACE(std::string(c.name) + ", function " + std::to_string(function));
      pc::Registers regs;
      regs.ax = static_cast<uint16_t>(function << 8 | 0x5A);
      regs.bx = 0x1234, regs.cx = 21, regs.dx = c.port, regs.es = kBufferSegment, regs.di = 0;
      const pc::Registers before = regs;
      driver.call(regs);
      EXPECT_EQ(allRegisters(regs), allRegisters(before));
    }
  }
  EXPECT_EQ(waits, 0);
  EXPECT_TRUE(line(0).sent().empty());
  // Initialise is not answered where nothing is attached.
  EXPECT_EQ(ax(0x04, 0, 1), 0x0400);
  EXPECT_EQ(ax(0x04, 0, 8), 0x0400);
}

TEST_F(FossilDriverTest, FunctionsItDoesNotOfferChangeNothing) {
  call(0x04);
  for (uint8_t function : {0x07, 0x08, 0x0D, 0x10, 0x1A, 0x1C, 0x7E, 0xFF}) {
    SCOPED_TRACE(function);
    pc::Registers regs;
    regs.ax = static_cast<uint16_t>(function << 8 | 0x41);
    regs.bx = 0x1234, regs.cx = 0x5678;
    const pc::Registers before = regs;
    driver.call(regs);
    EXPECT_EQ(allRegisters(regs), allRegisters(before));
  }
}

TEST_F(FossilDriverTest, SetLineTakesTheRateCodeAndFraming) {
  struct Case {
    uint8_t parameters;
    uint32_t rate;
    uint8_t dataBits, parity, stopBits;
  };
  const Case cases[] = {
      {0xFB, 9600, 8, 2, 1},  // 7 << 5 | even | 8 data bits
      {0x43, 300, 8, 0, 1},   {0x63, 600, 8, 0, 1},  {0x83, 1200, 8, 0, 1},
      {0xA3, 2400, 8, 0, 1},  {0xC3, 4800, 8, 0, 1}, {0x03, 19200, 8, 0, 1},
      {0x23, 38400, 8, 0, 1}, {0xEA, 9600, 7, 1, 1},  // odd parity, 7 data bits
      {0xF4, 9600, 5, 0, 2},                          // parity bits 10: none; two stop bits
  };
  call(0x04);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(ax(0x00, c.parameters), kIdleStatus);
    EXPECT_EQ(line().baud(), c.rate);
    EXPECT_EQ(line().dataBits, c.dataBits);
    EXPECT_EQ(line().parity, c.parity);
    EXPECT_EQ(line().stopBits, c.stopBits);
    EXPECT_EQ(information()[18], c.parameters);
  }
}

TEST_F(FossilDriverTest, StatusFollowsTheBuffersAndTheLine) {
  call(0x04);
  line().peerSends("x");
  driver.service();
  EXPECT_EQ(ax(0x03), kIdleStatus | 0x0100);  // input waiting
  line().setCarrier(false);
  line().setCts(false);
  line().setDsr(false);
  line().setRing(true);
  EXPECT_EQ(ax(0x03), 0x6148);  // no carrier, CTS or DSR; ringing
  line().setCarrier(true), line().setCts(true), line().setDsr(true), line().setRing(false);
  fillOutput();
  EXPECT_EQ(ax(0x03), 0x01A8);  // no room, not empty; the full line lowers CTS
}

TEST_F(FossilDriverTest, TransmitQueuesUntilTheBufferIsFull) {
  call(0x04);
  EXPECT_EQ(ax(0x0B, 'A'), 1);
  EXPECT_EQ(line().takeSent(), "A");  // sent when the call settles
  fillOutput();
  EXPECT_EQ(ax(0x0B, 'B'), 0);
  EXPECT_EQ(writeBlock("more"), 0);
  line().setOutputLimit(static_cast<std::size_t>(-1));
  driver.service();
  EXPECT_EQ(line().takeSent(), std::string(kSize, 'o'));
  EXPECT_EQ(ax(0x03), kIdleStatus);
}

TEST_F(FossilDriverTest, OutputWaitsWhileTheLinePushesBack) {
  call(0x04);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
  line().setOutputLimit(100);
  EXPECT_EQ(writeBlock(text), text.size());
  EXPECT_EQ(line().sent(), text.substr(0, 100));
  std::string arrived = line().takeSent();
  while (arrived.size() < text.size()) {
    driver.service();
    std::string piece = line().takeSent();
    ASSERT_FALSE(piece.empty());
    arrived += piece;
  }
  EXPECT_EQ(arrived, text);
}

TEST_F(FossilDriverTest, TransmitWithWaitWaitsForRoom) {
  call(0x04);
  fillOutput();
  onWait = [&] { line().setOutputLimit(static_cast<std::size_t>(-1)); };
  EXPECT_EQ(ax(0x01, 'X'), kIdleStatus & ~0x4000);  // 'X' still in the buffer
  EXPECT_EQ(waits, 1);
  driver.service();
  EXPECT_EQ(line().takeSent(), std::string(kSize, 'o') + "X");
}

TEST_F(FossilDriverTest, ReceiveWithWaitWaitsForACharacter) {
  call(0x04);
  onWait = [&] { line().peerSends("Hi"); };
  pc::Registers regs = call(0x02);
  EXPECT_EQ(regs.al(), 'H');
  EXPECT_EQ(regs.ah(), 0x61);  // the line status: "i" waits
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(ax(0x02), 0x6000 | 'i');
  EXPECT_EQ(waits, 1);
}

// A line that drops during a blocking call: the call returns. Receive gives
// FFFFh; transmit gives the status with the time-out bit, and its
// character is not queued.
TEST_F(FossilDriverTest, WaitingCallsReturnWhenTheLineDrops) {
  call(0x04);
  onWait = [&] { line().setCarrier(false); };
  EXPECT_EQ(ax(0x02), 0xFFFF);
  EXPECT_EQ(waits, 1);

  line().setCarrier(true);
  fillOutput();
  waits = 0;
  EXPECT_EQ(ax(0x01, 'X'), 0x8028);  // timed out, no room; no carrier, and the full line's CTS is down
  EXPECT_EQ(waits, 1);
  line().setOutputLimit(static_cast<std::size_t>(-1));
  driver.service();
  EXPECT_EQ(line().takeSent(), std::string(kSize, 'o'));

  // With the line already down they do not wait, and what is there is served.
  line().peerSends("Z");
  waits = 0;
  EXPECT_EQ(ax(0x02) & 0xFF, 'Z');
  EXPECT_EQ(ax(0x01, 'Y') & 0x8000, 0);
  EXPECT_EQ(ax(0x02), 0xFFFF);
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(line().takeSent(), "Y");
}

TEST_F(FossilDriverTest, PeekShowsTheNextCharacterAndLeavesIt) {
  call(0x04);
  EXPECT_EQ(ax(0x0C), 0xFFFF);
  line().peerSends("AB");
  driver.service();
  EXPECT_EQ(ax(0x0C), 0x6100 | 'A');
  EXPECT_EQ(ax(0x0C), 0x6100 | 'A');
  EXPECT_EQ(ax(0x02) & 0xFF, 'A');
  EXPECT_EQ(ax(0x0C) & 0xFF, 'B');
}

TEST_F(FossilDriverTest, PurgesDropWhatWaits) {
  call(0x04);
  line().peerSends("abc");
  driver.service();
  fillOutput();
  call(0x0A);
  call(0x09);
  EXPECT_EQ(ax(0x03) & 0xFF00, 0x6000);  // no input; output room and empty
  line().setOutputLimit(static_cast<std::size_t>(-1));
  driver.service();
  EXPECT_TRUE(line().sent().empty());
}

TEST_F(FossilDriverTest, DtrFollowsTheCallAndDeinitialiseLeavesIt) {
  call(0x04);
  call(0x06, 0);
  EXPECT_FALSE(line().dtr());
  EXPECT_EQ(line().hangUps(), 1);
  call(0x06, 1);
  EXPECT_TRUE(line().dtr());
  // Deinitialising keeps the line up and still sends what was queued.
  line().setOutputLimit(0);
  ax(0x0B, 'Q');
  call(0x05);
  EXPECT_TRUE(line().dtr());
  EXPECT_EQ(ax(0x03), 0x0300);  // no longer served: unchanged
  line().setOutputLimit(static_cast<std::size_t>(-1));
  driver.service();
  EXPECT_EQ(line().takeSent(), "Q");
}

TEST_F(FossilDriverTest, BlockFunctionsMoveBytesThroughTheCallersBuffer) {
  call(0x04);
  EXPECT_EQ(writeBlock("HELLO"), 5);
  EXPECT_EQ(line().takeSent(), "HELLO");
  EXPECT_EQ(readBlock(10), "");
  line().peerSends("WORLD!");
  driver.service();
  EXPECT_EQ(readBlock(4), "WORL");
  EXPECT_EQ(readBlock(10), "D!");
}

TEST_F(FossilDriverTest, InformationDescribesTheDriverAndThePort) {
  call(0x04);
  line().peerSends("abc");
  driver.service();
  line().setOutputLimit(0);
  ax(0x0B, 'z');
  uint16_t copied = 0;
  std::array<uint8_t, 21> record = information(21, &copied);
  EXPECT_EQ(copied, 19);
  EXPECT_EQ(wordAt(&record[0]), 19);  // its own size
  EXPECT_EQ(record[2], 5);            // the interface's revision
  EXPECT_EQ(record[3], 1);            // the driver's
  const uint8_t* name = pc::realMemory() + pc::linear(wordAt(&record[6]), wordAt(&record[4]));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name)), "TESSEL machine FOSSIL driver 1.0");
  EXPECT_EQ(wordAt(&record[8]), pc::FossilDriver::kInputSize);
  EXPECT_EQ(wordAt(&record[10]), pc::FossilDriver::kInputSize - 3);
  EXPECT_EQ(wordAt(&record[12]), pc::FossilDriver::kOutputSize);
  EXPECT_EQ(wordAt(&record[14]), pc::FossilDriver::kOutputSize - 1);
  EXPECT_EQ(record[16], 80);
  EXPECT_EQ(record[17], 25);
  EXPECT_EQ(record[18], 0x23);  // 38400 8N1 until set
  EXPECT_EQ(record[19], 0xFF);  // beyond the record: untouched
  EXPECT_EQ(record[20], 0xFF);

  // Only as much as was asked for is copied.
  record = information(10, &copied);
  EXPECT_EQ(copied, 10);
  EXPECT_EQ(record[9], 0x10);
  EXPECT_EQ(record[10], 0xFF);
}

// --- Flow control ---------------------------------------------------------

std::string flood(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('0' + i % 10);
  return bytes;
}

// A caller floods input while the program does not read: the driver takes
// what fits and holds the rest back in the line; reading then brings every
// byte in order.
TEST_F(FossilDriverTest, FloodedInputIsHeldBackAndNothingIsLost) {
  struct Case {
    const char* name;
    uint8_t flow;
    bool rtsDrops;
    bool xoffSent;
  };
  const Case cases[] = {{"no flow control", 0x00, false, false},
                        {"CTS/RTS", 0x02, true, false},
                        {"XON/XOFF sent", 0x08, false, true},
                        {"both, high nibble set", 0xFA, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    call(0x04);
    call(0x0F, c.flow);
    const std::string sent = flood(3 * pc::FossilDriver::kInputSize + 17);
    line().peerSends(sent);
    for (int i = 0; i < 10; ++i) driver.service();
    EXPECT_EQ(line().unread(), sent.size() - pc::FossilDriver::kInputSize);
    EXPECT_EQ(line().rts(), !c.rtsDrops);
    EXPECT_EQ(line().takeSent(), c.xoffSent ? "\x13" : "");

    std::string got;
    bool released = false;
    while (got.size() < sent.size()) {
      std::string piece = readBlock(1000);
      got += piece;
      if (c.rtsDrops && line().rts()) released = true;
      if (c.xoffSent && line().sent() == "\x11") released = true;
      driver.service();
      ASSERT_TRUE(!piece.empty() || line().unread() > 0) << got.size();
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(released, c.rtsDrops || c.xoffSent);
    line().takeSent();
  }
}

// Read a character at a time, as the kit reads, the input releases the
// remote at the call that takes it below a quarter, not later.
TEST_F(FossilDriverTest, CharactersReadReleaseTheRemoteBelowAQuarter) {
  constexpr std::size_t kInput = pc::FossilDriver::kInputSize;
  call(0x04);
  call(0x0F, 0x0A);
  const std::string sent = flood(kInput);
  line().peerSends(sent);
  driver.service();
  ASSERT_FALSE(line().rts());
  ASSERT_EQ(line().takeSent(), "\x13");
  std::string got;
  while (got.size() < kInput) {
    ASSERT_NE(ax(0x03) & 0x0100, 0);
    got += static_cast<char>(ax(0x02) & 0xFF);
    ASSERT_EQ(line().rts(), kInput - got.size() < kInput / 4) << got.size();
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(line().takeSent(), "\x11");
  EXPECT_EQ(ax(0x03), kIdleStatus);
}

// Read a character at a time with no delivery point between, the input
// tops up from the line at the call that leaves room for a whole piece,
// not before and not later.
TEST_F(FossilDriverTest, CharactersReadTopTheInputUpOnceAPieceFits) {
  constexpr std::size_t kInput = pc::FossilDriver::kInputSize;
  constexpr std::size_t kPiece = pc::FossilPort::kReadChunk;
  call(0x04);
  const std::string sent = flood(kInput + 2 * kPiece);
  line().peerSends(sent);
  driver.service();
  ASSERT_EQ(line().unread(), 2 * kPiece);
  std::string got;
  while (got.size() < sent.size()) {
    ASSERT_NE(ax(0x03) & 0x0100, 0) << got.size();
    got += static_cast<char>(ax(0x02) & 0xFF);
    const std::size_t expected = got.size() < kPiece ? 2 * kPiece : got.size() < 2 * kPiece ? kPiece : 0;
    ASSERT_EQ(line().unread(), expected) << got.size();
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(ax(0x03), kIdleStatus);
}

TEST_F(FossilDriverTest, ObeyedXoffHoldsOutputUntilXon) {
  call(0x04);
  call(0x0F, 0x01);
  line().peerSends(
      "a\x13"
      "b");
  driver.service();
  EXPECT_EQ(ax(0x0B, '1'), 1);
  EXPECT_EQ(line().sent(), "");
  line().peerSends("\x11");
  driver.service();
  EXPECT_EQ(line().takeSent(), "1");
  EXPECT_EQ(readBlock(10), "ab");  // XON and XOFF are not input

  // Not obeyed, they are input like any other byte.
  call(0x0F, 0x00);
  line().peerSends("\x13");
  driver.service();
  EXPECT_EQ(ax(0x0B, '2'), 1);
  EXPECT_EQ(line().takeSent(), "2");
  EXPECT_EQ(readBlock(10), "\x13");
}

TEST_F(FossilDriverTest, CtsHoldsOutputOnlyUnderCtsRts) {
  call(0x04);
  line().setCts(false);
  ax(0x0B, 'a');
  EXPECT_EQ(line().takeSent(), "a");
  call(0x0F, 0x02);
  ax(0x0B, 'b');
  EXPECT_EQ(line().sent(), "");
  line().setCts(true);
  driver.service();
  EXPECT_EQ(line().takeSent(), "b");
}

TEST_F(FossilDriverTest, TurningFlowControlOffReleasesAHeldRemote) {
  call(0x04);
  call(0x0F, 0x0A);
  line().peerSends(flood(pc::FossilDriver::kInputSize));
  driver.service();
  ASSERT_FALSE(line().rts());
  ASSERT_EQ(line().takeSent(), "\x13");
  call(0x0F, 0x00);
  EXPECT_TRUE(line().rts());
  EXPECT_EQ(line().takeSent(), "\x11");
}

TEST_F(FossilDriverTest, ServiceTellsWhatTheIdleCallMustWaitFor) {
  call(0x04);
  EXPECT_FALSE(driver.serviceDue());
  line().peerSends("x");
  EXPECT_TRUE(driver.serviceDue());  // the line holds input the port takes
  EXPECT_TRUE(driver.service());
  EXPECT_FALSE(driver.service());
  EXPECT_FALSE(driver.serviceDue());
}

// Between calls the driver keeps what the line last said; whatever the
// line does next, the next call sees it.
TEST_F(FossilDriverTest, AQuietPortSeesEachChangeOfItsLine) {
  struct Change {
    const char* what;
    std::function<void(FramingLine&)> make;
    uint16_t status;  // of the second status call after it
  };
  const Change changes[] = {
      {"carrier drops", [](FramingLine& l) { l.setCarrier(false); }, kIdleStatus & ~0x0080},
      {"CTS drops", [](FramingLine& l) { l.setCts(false); }, kIdleStatus & ~0x0010},
      {"DSR drops", [](FramingLine& l) { l.setDsr(false); }, kIdleStatus & ~0x0020},
      {"it rings", [](FramingLine& l) { l.setRing(true); }, kIdleStatus | 0x0040},
      {"the line fills", [](FramingLine& l) { l.setOutputLimit(0); }, kIdleStatus & ~0x0010},
      {"the peer sends", [](FramingLine& l) { l.peerSends("x"); }, kIdleStatus | 0x0100},
  };
  call(0x04);
  for (const Change& change : changes) {
    line().setCarrier(true), line().setCts(true), line().setDsr(true), line().setRing(false);
    line().setOutputLimit(static_cast<std::size_t>(-1));
    call(0x0A);
    ASSERT_EQ(ax(0x03), kIdleStatus) << change.what;
    ASSERT_EQ(ax(0x03), kIdleStatus) << change.what;
    change.make(line());
    // The first call takes the line's news; input comes in as it settles.
    ax(0x03);
    EXPECT_EQ(ax(0x03), change.status) << change.what;
  }
}

TEST_F(FossilDriverTest, ACharacterLeavesAtOnceUnlessTheRemoteOrCtsHoldsIt) {
  call(0x04);
  ax(0x03);
  EXPECT_EQ(ax(0x01, 'a'), kIdleStatus & ~0x4000);  // reported as queued
  EXPECT_EQ(line().takeSent(), "a");
  EXPECT_EQ(ax(0x03), kIdleStatus);

  call(0x0F, 0x02);
  ax(0x03);
  line().setCts(false);
  EXPECT_EQ(ax(0x01, 'b'), kIdleStatus & ~0x4000 & ~0x0010);
  EXPECT_EQ(ax(0x0B, 'c'), 1);
  EXPECT_EQ(line().sent(), "");
  line().setCts(true);
  ax(0x03);
  EXPECT_EQ(line().takeSent(), "bc");

  call(0x0F, 0x01);
  line().peerSends("\x13");
  ax(0x03);
  EXPECT_EQ(ax(0x0B, 'd'), 1);
  EXPECT_EQ(ax(0x03) & 0x4000, 0);  // 'd' waits for XON
  EXPECT_EQ(line().sent(), "");
  line().peerSends("\x11");
  ax(0x03);
  EXPECT_EQ(line().takeSent(), "d");
}

// A line that does not count its changes: its modem lines are whatever the
// test set last.
class UncountedLine : public pc::Line {
 public:
  std::size_t read(uint8_t*, std::size_t) override { return 0; }
  bool readable() override { return false; }
  std::size_t write(const uint8_t*, std::size_t count) override {
    sent += count;
    return count;
  }
  uint8_t modemLines() const override { return lines; }
  void setDtr(bool) override {}
  uint8_t lines = pc::modem_line::kDcd | pc::modem_line::kDsr | pc::modem_line::kCts;
  std::size_t sent = 0;
};

TEST(FossilUncountedLineTest, ALineThatDoesNotCountItsChangesIsAskedAtEveryCall) {
  FreshMachine machine;
  UncountedLine line;
  pc::FossilDriver driver{[&](int port) -> pc::Line* { return port == 0 ? &line : nullptr; }, [] {},
                          kIdentificationSegment};
  auto ax = [&](uint8_t function, uint8_t al = 0) {
    pc::Registers regs;
    regs.setAh(function);
    regs.setAl(al);
    driver.call(regs);
    return regs.ax;
  };
  ax(0x04);
  EXPECT_EQ(ax(0x03), kIdleStatus);
  line.lines = pc::modem_line::kDsr;
  EXPECT_EQ(ax(0x03), kIdleStatus & ~0x0090);
  ax(0x0F, 0x02);
  EXPECT_EQ(ax(0x0B, 'a'), 1);
  EXPECT_EQ(line.sent, 0u);  // no CTS
  line.lines |= pc::modem_line::kCts;
  ax(0x03);
  EXPECT_EQ(line.sent, 1u);
}

// The block functions copy whole pieces: the caller's offset wraps within
// its segment, and the buffers wrap around their ends.
TEST_F(FossilDriverTest, BlocksWrapWithinTheSegmentAndAroundTheBuffers) {
  auto blockAt = [&](uint8_t function, uint16_t offset, uint16_t count) {
    pc::Registers regs;
    regs.setAh(function);
    regs.cx = count;
    regs.es = kBufferSegment;
    regs.di = offset;
    driver.call(regs);
    return regs.ax;
  };
  call(0x04);
  const std::string first = flood(3000);
  std::string second;  // no period that a misplaced piece would hide in
  for (int i = 0; i < 2000; ++i) second += static_cast<char>((i * 31 + i / 97) % 251);
  // Each buffer's next bytes start 3000 in, so that 2000 more run past its end.
  line().setOutputLimit(0);
  ASSERT_EQ(writeBlock(first), first.size());
  line().setOutputLimit(static_cast<std::size_t>(-1));
  driver.service();
  ASSERT_EQ(line().takeSent(), first);
  line().peerSends(first);
  driver.service();
  ASSERT_EQ(readBlock(3000), first);

  constexpr uint16_t kNearTheEnd = 0xFC00;  // 1024 bytes before the offset wraps
  line().setOutputLimit(0);
  std::memcpy(memory(kNearTheEnd), second.data(), 1024);
  std::memcpy(memory(), second.data() + 1024, second.size() - 1024);
  EXPECT_EQ(blockAt(0x19, kNearTheEnd, static_cast<uint16_t>(second.size())), second.size());
  line().setOutputLimit(static_cast<std::size_t>(-1));
  driver.service();
  EXPECT_EQ(line().takeSent(), second);

  std::string reversed(second.rbegin(), second.rend());
  line().peerSends(reversed);
  driver.service();
  std::memset(memory(), 0, second.size());
  EXPECT_EQ(blockAt(0x18, kNearTheEnd, static_cast<uint16_t>(second.size())), second.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory(kNearTheEnd)), 1024) +
                std::string(reinterpret_cast<const char*>(memory()), second.size() - 1024),
            reversed);
}

}  // namespace
