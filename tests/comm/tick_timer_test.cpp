/*
 * Checks the tick timers, conversions and waits against a virtual clock. A test starts a machine
 * at a chosen tick, then moves the clock itself or lets a wait move it, and compares the results
 * to the exact tick or microsecond. Many cases cross midnight, where the count falls from 1573039
 * back to 0.
 */
#include "comm/tick_timer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "pc/board/power_on.h"
#include "pc/chips/clock.h"
#include "pc/io/io.h"

namespace {

// First microsecond of the day at which the tick count shows tick.
int64_t tickStart(uint32_t tick) {
  // Rounds up, since the count shows a tick from the first whole microsecond at or after its exact
  // start: tick 1 begins at 54925.49, so the result is 54926. The cast comes first because the
  // product does not fit in 32 bits.
  return (static_cast<int64_t>(tick) * pc::kMicrosPerDay + pc::kTicksPerDay - 1) / pc::kTicksPerDay;
}

class TickTimerTest : public ::testing::Test {
 protected:
  void TearDown() override { pc::shutDownMachine(); }

  // A fresh machine whose virtual clock shows the tick count, just begun.
  static void startAtTick(uint32_t tick) {
    pc::MachineConfig config;
    config.console = pc::MachineConfig::ConsoleKind::headless;
    config.clock = pc::ClockConfig::virtualAt(1995, 3, 7, 0, 0, 0);
    config.clock.startLocalMicros += tickStart(tick);
    pc::resetMachine(config);
  }
  // Moves the clock on to the next moment the count shows tick (the next
  // day's when it has passed today).
  static void moveToTick(uint32_t tick) {
    int64_t now = pc::clock().localMicros();
    int64_t midnight = now - now % pc::kMicrosPerDay;
    int64_t target = midnight + tickStart(tick);
    // A target already passed today is moved to the same tick tomorrow, because the clock is moved
    // forward here, not back.
    if (target < now) target += pc::kMicrosPerDay;
    pc::clock().advance(target - now);
    ASSERT_EQ(comm::currentTicks(), static_cast<int32_t>(tick));
  }
};

TEST_F(TickTimerTest, CurrentTicksIsTheBiosCount) {
  startAtTick(12345);
  EXPECT_EQ(comm::currentTicks(), 12345);
  moveToTick(1573039);
  moveToTick(0);
}

// The expiry tick itself, 1018, does not count as expired. The timer may have been set late in
// tick 1000, so waiting for 1019 ensures 18 full ticks.
TEST_F(TickTimerTest, TimerExpiresOnceTheCountPassesItsExpiry) {
  startAtTick(1000);
  comm::TickTimer timer;
  comm::setTimer(timer, 18);
  EXPECT_EQ(timer.start, 1000);
  EXPECT_EQ(timer.expiry, 1018);
  EXPECT_FALSE(comm::timerExpired(timer));
  moveToTick(1018);
  EXPECT_FALSE(comm::timerExpired(timer));
  moveToTick(1019);
  EXPECT_TRUE(comm::timerExpired(timer));
}

TEST_F(TickTimerTest, TimerExpiresAcrossMidnight) {
  startAtTick(1573030);
  comm::TickTimer timer;
  comm::setTimer(timer, 20);
  EXPECT_EQ(timer.expiry, 1573050);  // past the day's last tick
  // The expiry 1573050 is 10 ticks past the day's 1573040, which is tick 10 of the next day; 11 is
  // the first tick beyond it.
  for (uint32_t tick : {1573039u, 9u, 10u}) {
    moveToTick(tick);
    EXPECT_FALSE(comm::timerExpired(timer)) << tick;
  }
  moveToTick(11);
  EXPECT_TRUE(comm::timerExpired(timer));
}

TEST_F(TickTimerTest, SetTimerClampsToADay) {
  startAtTick(500);
  comm::TickTimer timer;
  comm::setTimer(timer, 2'000'000);
  EXPECT_EQ(timer.start, 500);
  EXPECT_EQ(timer.expiry, 500 + 1573040);
  comm::setTimer(timer, 1573040);
  EXPECT_EQ(timer.expiry - timer.start, 1573040);
  comm::setTimer(timer, 0);
  EXPECT_EQ(timer.expiry, timer.start);
  comm::setTimerSeconds(timer, 10);
  EXPECT_EQ(timer.expiry - timer.start, 182);
}

TEST_F(TickTimerTest, ElapsedTicksAcrossMidnight) {
  startAtTick(1573000);
  comm::TickTimer timer;
  comm::setTimer(timer, 100);
  EXPECT_EQ(comm::elapsedTicks(timer), 0u);
  moveToTick(1573039);
  EXPECT_EQ(comm::elapsedTicks(timer), 39u);
  moveToTick(10);
  // 40 ticks up to midnight and 10 after it.
  EXPECT_EQ(comm::elapsedTicks(timer), 50u);
  EXPECT_EQ(comm::elapsedSeconds(timer), 3u);  // 2.75 s
}

TEST(TickConversions, UseTheIntegerRate) {
  const struct {
    uint32_t ticks, seconds;
  } toSeconds[] = {{0, 0}, {9, 0}, {10, 1}, {18, 1}, {27, 1}, {28, 2}, {1092, 60}, {1573040, 86400}};
  for (const auto& c : toSeconds) EXPECT_EQ(comm::ticksToSeconds(c.ticks), c.seconds) << c.ticks;
  const struct {
    uint32_t seconds, ticks;
  } toTicks[] = {{0, 0}, {1, 18}, {2, 36}, {10, 182}, {60, 1092}, {3600, 65543}, {86400, 1573043}};
  for (const auto& c : toTicks) EXPECT_EQ(comm::secondsToTicks(c.seconds), c.ticks) << c.seconds;
}

TEST_F(TickTimerTest, NothingToWaitForReturnsAtOnce) {
  startAtTick(4000);
  int64_t start = pc::clock().localMicros();
  comm::waitTicks(0);
  comm::waitTicks(-5);
  comm::delayMs(0);
  EXPECT_EQ(pc::clock().localMicros(), start);
}

TEST_F(TickTimerTest, WaitTicksWaitsOnTheMachinesClock) {
  startAtTick(4000);
  comm::waitTicks(5);
  // Expired once the count is past start + 5.
  EXPECT_EQ(comm::currentTicks(), 4006);
  EXPECT_EQ(pc::clock().localMicros() % pc::kMicrosPerDay, tickStart(4006));

  startAtTick(1573038);
  comm::waitTicks(5);
  // 1573038 + 5 is tick 3 of the next day, so the wait ends at 4.
  EXPECT_EQ(comm::currentTicks(), 4);
}

TEST_F(TickTimerTest, DelayMsWaitsThatLongOnTheMachinesClock) {
  startAtTick(4000);
  int64_t start = pc::clock().localMicros();
  comm::delayMs(250);
  EXPECT_EQ(pc::clock().localMicros(), start + 250'000);
}

}  // namespace
