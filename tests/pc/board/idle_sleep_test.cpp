// The idle call with the program's next due time: it sleeps until then,
// or until input or the machine's own next event, and the tick count reads
// right after the sleep. And the looks at the host clock, which a transfer
// paces by its bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "pc/bios/data_area.h"
#include "pc/board/machine.h"
#include "pc/board/power_on.h"
#include "pc/chips/clock.h"
#include "pc/chips/keyboard.h"
#include "pc/io/fast_path.h"
#include "pc/io/io.h"
#include "pc/lines/loopback.h"
#include "socket_pair_line.h"

namespace {

constexpr uint32_t kLongWaitTicks = 2000;  // nearly two minutes
constexpr uint16_t kCom1Data = 0x3F8;
constexpr uint16_t kCom1LineStatus = 0x3FD;
constexpr uint16_t kCom1ModemControl = 0x3FC;
constexpr uint8_t kDataReady = 0x01;
constexpr uint8_t kThrEmpty = 0x20;
constexpr uint8_t kRtsAndDtr = 0x03;

class IdleSleepTest : public ::testing::Test {
 protected:
  void TearDown() override { pc::shutDownMachine(); }

  static void start(const pc::ClockConfig& clock, std::shared_ptr<pc::Line> com1 = nullptr) {
    pc::MachineConfig config;
    config.console = pc::MachineConfig::ConsoleKind::headless;
    config.clock = clock;
    config.comLines[0] = std::move(com1);
    pc::resetMachine(config);
  }
  static pc::ClockConfig virtualAt(int hour, int minute, int second) {
    return pc::ClockConfig::virtualAt(1995, 3, 7, hour, minute, second);
  }
  static int64_t now() { return pc::clock().localMicros(); }
  static uint32_t biosTicks() { return pc::peekLong(pc::bda::kSegment, pc::bda::kTicks); }
  // Idle calls as the kit makes them: its due time set around them.
  static void idleFor(uint32_t ticks, int calls = 1) {
    pc::setNextDue(ticks);
    for (int i = 0; i < calls; ++i) pc::idle();
    pc::clearNextDue();
  }
};

TEST_F(IdleSleepTest, SleepsToTheDueTickAndTheTickCountReadsRight) {
  struct Case {
    const char* name;
    int hour, minute, second;
    bool pastMidnight;
  };
  const Case cases[] = {{"within the day", 17, 30, 5, false}, {"past midnight", 23, 59, 30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(virtualAt(c.hour, c.minute, c.second));
    const uint32_t before = biosTicks();
    const int64_t dueAt = pc::Clock::ticksOnFrom(now(), kLongWaitTicks);
    idleFor(kLongWaitTicks);
    EXPECT_EQ(now(), dueAt);
    EXPECT_EQ(biosTicks(), (before + kLongWaitTicks) % pc::kTicksPerDay);
    EXPECT_EQ(pc::peekByte(pc::bda::kSegment, pc::bda::kMidnight) != 0, c.pastMidnight);
    pc::shutDownMachine();
  }
}

TEST_F(IdleSleepTest, TheCallAfterTheDueTimeHasComeReturnsAtOnce) {
  start(virtualAt(17, 30, 5));
  const int64_t dueAt = pc::Clock::ticksOnFrom(now(), 100);
  idleFor(100, 2);
  EXPECT_EQ(now(), dueAt);
  // Without a due time an idle call goes on to the next tick.
  pc::idle();
  EXPECT_EQ(now(), pc::Clock::ticksOnFrom(dueAt, 1));
}

TEST_F(IdleSleepTest, AScheduledKeyOrAPeersBytesEndTheSleep) {
  start(virtualAt(17, 30, 5));
  const int64_t keyAt = now() + 5'000'000;
  pc::keyboard().schedule(keyAt, {'k', 37});
  idleFor(kLongWaitTicks);
  EXPECT_EQ(now(), keyAt);
  EXPECT_FALSE(pc::keyboard().empty());
  pc::shutDownMachine();

  auto line = std::make_shared<pc::LoopbackLine>();
  start(virtualAt(17, 30, 5), line);
  pc::outb(kCom1ModemControl, kRtsAndDtr);
  const int64_t bytesAt = now() + 3'000'000;
  line->peerSendsAt(bytesAt, "x");
  idleFor(kLongWaitTicks);
  EXPECT_EQ(now(), bytesAt);
  ASSERT_TRUE(pc::inb(kCom1LineStatus) & kDataReady);
  EXPECT_EQ(pc::inb(kCom1Data), 'x');
}

// On the host's clock: a caller's byte ends a long sleep and is read. The
// due time lies far beyond the wait the byte gives it.
TEST_F(IdleSleepTest, ACallersByteWakesTheSleepingMachine) {
  int peer = -1;
  std::string error;
  std::shared_ptr<pc::Line> line = support::socketPairLine(peer, error);
  ASSERT_NE(line, nullptr) << error;
  start(pc::ClockConfig{}, line);
  pc::outb(kCom1ModemControl, kRtsAndDtr);
  // Five seconds: within the longest sleep, so that only the byte ends it.
  constexpr uint32_t kFiveSeconds = 91;
  const int64_t dueAt = pc::Clock::ticksOnFrom(now(), kFiveSeconds);
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)!write(peer, "y", 1);
  });
  pc::setNextDue(kFiveSeconds);
  while (!(pc::inb(kCom1LineStatus) & kDataReady)) pc::idle();
  pc::clearNextDue();
  caller.join();
  EXPECT_LT(now(), dueAt);
  EXPECT_EQ(pc::inb(kCom1Data), 'y');
  pc::shutDownMachine();
  close(peer);
}

// A driver's send loop makes two delivery points per byte (THR, then LSR
// for the room); the host clock is read every few kilobytes, not every
// 128 bytes.
TEST_F(IdleSleepTest, ASendingDriverLooksAtTheClockByItsBytes) {
  int peer = -1;
  std::string error;
  std::shared_ptr<pc::Line> line = support::socketPairLine(peer, error);
  ASSERT_NE(line, nullptr) << error;
  start(pc::ClockConfig{}, line);
  pc::outb(kCom1ModemControl, kRtsAndDtr);
  // Within what the line and the socket hold, so that nothing waits.
  constexpr int kBytes = 48 * 1024;
  int looks = 0;
  uint64_t left = pc::detail::fastPath.left();
  for (int sent = 0; sent < kBytes;) {
    if (pc::inb(kCom1LineStatus) & kThrEmpty) {
      pc::outb(kCom1Data, static_cast<uint8_t>(sent));
      ++sent;
    }
    // The count starts again at each look.
    const uint64_t now = pc::detail::fastPath.left();
    if (now > left) ++looks;
    left = now;
  }
  EXPECT_GT(looks, 0);
  EXPECT_LT(looks, kBytes / 1024);
  pc::shutDownMachine();
  close(peer);
}

}  // namespace
