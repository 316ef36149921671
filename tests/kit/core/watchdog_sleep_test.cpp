// The key wait sleeps until its next watchdog is due: over a whole wait
// with no key the door makes a handful of idle calls, and the inactivity
// warning and end still come at the very tick of 120 and 180 seconds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "comm/tick_timer.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "local_kit.h"
#include "machine_harness.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/runtime/crt.h"
#include "screen_rows.h"

namespace {

constexpr uint8_t kSystemServices = 0x15;
const std::string kWarning = "Warning: Inactivity timeout in 60 sec.";

// What the idle calls of one wait saw: how many there were, and the tick
// count (since the wait began) at the first one that found the warning
// sent.
struct IdleWatch {
  pc::InterruptHandler bios = nullptr;
  int32_t startTicks = 0;
  int calls = 0;
  int64_t warnedAtTicks = -1;
};
IdleWatch watch;

int64_t ticksSinceStart() {
  const int64_t ticks = comm::currentTicks() - watch.startTicks;
  return ticks < 0 ? ticks + comm::kTicksPerDay : ticks;
}

void watchIdleCall(pc::Registers& regs) {
  ++watch.calls;
  if (watch.warnedAtTicks < 0 && support::screenRow(4).find(kWarning) != std::string::npos)
    watch.warnedAtTicks = ticksSinceStart();
  watch.bios(regs);
}

// Runs one wait without keys on the given clock; returns the ticks it
// lasted until the program ended.
int64_t waitWithoutKeys(const pc::ClockConfig& clock) {
  support::TempDir dir;
  support::MachineRun run{dir.path()};
  run.config.clock = clock;
  const int exitCode = run.run([&] {
    support::initialiseLocalKit();
    kit::doorState().timeLimitChecking = false;
    watch = IdleWatch{};
    watch.bios = pc::cpu().vector(kSystemServices);
    pc::cpu().setVector(kSystemServices, watchIdleCall);
    pc::crt().gotoXY(10, 5);
    watch.startTicks = comm::currentTicks();
    kit::waitKey();
  });
  // The machine stays as the program left it.
  const int64_t lasted = ticksSinceStart();
  EXPECT_EQ(exitCode, 0);
  EXPECT_NE(run.screen().find("TESSEL: Inactivity occured at"), std::string::npos) << run.screen();
  return lasted;
}

TEST(WatchdogSleepTest, AWaitWithoutKeysSleepsToEachWatchdogAndMeetsItsTick) {
  const int64_t lasted = waitWithoutKeys(pc::ClockConfig::virtualAt(1995, 3, 7, 17, 30, 5));
  EXPECT_EQ(watch.warnedAtTicks, comm::ticksReachingSeconds(120));
  EXPECT_EQ(lasted, comm::ticksReachingSeconds(180));
  // Every pass makes two idle calls; a pass per tick would be thousands.
  EXPECT_LT(watch.calls, 20);
}

TEST(WatchdogSleepTest, AWaitAcrossMidnightMeetsItsTicks) {
  const int64_t lasted = waitWithoutKeys(pc::ClockConfig::virtualAt(1995, 3, 7, 23, 58, 30));
  EXPECT_EQ(watch.warnedAtTicks, comm::ticksReachingSeconds(120));
  EXPECT_EQ(lasted, comm::ticksReachingSeconds(180));
}

// On the host's clock, run sixty times as fast: the host's scheduling may
// make a wake-up late, never early, and the door still sleeps through.
TEST(WatchdogSleepTest, OnAFastHostClockTheWarningComesNoEarlierAndTheDoorSleeps) {
  const auto clock = pc::ClockConfig::parse("1995-03-07T17:30:05,x60");
  ASSERT_TRUE(clock);
  const int64_t lasted = waitWithoutKeys(*clock);
  EXPECT_GE(watch.warnedAtTicks, comm::ticksReachingSeconds(120));
  EXPECT_LT(watch.warnedAtTicks, comm::ticksReachingSeconds(180));
  EXPECT_GE(lasted, comm::ticksReachingSeconds(180));
  EXPECT_LT(watch.calls, 100);
}

}  // namespace
