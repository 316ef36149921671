/*
 * Checks the machine's clock: parsing a start time and rate, turning local microseconds into dates
 * and timer ticks, and the virtual, scaled and host modes. Local time is a signed count of
 * microseconds, which compose() builds and breakDown() and ticksAt() take apart. A Clock is
 * configured first and then read; the virtual one moves through advance(), so its tests can demand
 * exact values. The scaled and host modes follow real time, so their tests mostly check bounds and
 * depend on the order of the readings.
 */
#include "pc/chips/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr int64_t kSecond = 1'000'000;

// First microsecond of the day at which the tick count shows tick.
int64_t tickStart(int64_t tick) { return (tick * pc::kMicrosPerDay + pc::kTicksPerDay - 1) / pc::kTicksPerDay; }

struct ParseCase {
  const char* text;
  bool valid;
  // Rate expected of a valid text; 1.0 stands for a text that names none, and rows that are not
  // valid never use it.
  double rate = 1.0;
};

TEST(ClockConfigParse, AcceptsTheStartTimeWithAnOptionalRate) {
  const ParseCase cases[] = {
      {"1995-03-07T17:30:05", true},
      {"1995-03-07T17:30:05,x60", true, 60},
      {"1995-03-07T17:30:05,x0.5", true, 0.5},
      {"1996-02-29T00:00:00", true},
      {"1980-01-01T00:00:00", true},
      {"2099-12-31T23:59:59", true},
      // Bad rates
      {"1995-03-07T17:30:05,x0", false},
      {"1995-03-07T17:30:05,x-2", false},
      {"1995-03-07T17:30:05,x", false},
      {"1995-03-07T17:30:05,60", false},
      {"1995-03-07T17:30:05,x60s", false},
      {"1995-03-07T17:30:05,xnan", false},
      {"1995-03-07T17:30:05,xinf", false},
      {"1995-03-07T17:30:05,x2000000", false},
      {"1995-03-07T17:30:05 ", false},
      // Bad dates and times
      {"", false},
      {",x60", false},
      {"1995-03-07", false},
      {"1995-03-07 17:30:05", false},
      {"1995-13-07T17:30:05", false},
      {"1995-00-07T17:30:05", false},
      {"1995-03-00T17:30:05", false},
      {"1995-03-32T17:30:05", false},
      {"1995-02-29T17:30:05", false},
      {"1995-02-30T17:30:05", false},
      {"1995-04-31T17:30:05", false},
      {"1995-03-07T24:00:00", false},
      {"1995-03-07T17:60:05", false},
      {"1995-03-07T17:30:60", false},
      {"1995-03-07T-1:30:05", false},
      {"1995-03-07T17:-3:05", false},
      {"1995-03-07T17:30:-5", false},
      {"1995-+3-07T17:30:05", false},
      {"1995-3-7T17:30:05", false},
      {" 1995-03-07T17:30:05", false},
      {"1979-12-31T23:59:59", false},
      {"2100-01-01T00:00:00", false},
  };
  for (const ParseCase& c : cases) {
    std::optional<pc::ClockConfig> config = pc::ClockConfig::parse(c.text);
    EXPECT_EQ(config.has_value(), c.valid) << '"' << c.text << '"';
    // Only a text that was rightly accepted has a rate to compare; reading through an empty
    // optional would be undefined.
    if (!config || !c.valid) continue;
    // Even without a rate the parsed clock is a scaled one, so it runs on from its start at rate 1
    // and does not stand still as a virtual one does.
    EXPECT_EQ(config->mode, pc::ClockConfig::Mode::scaled) << c.text;
    EXPECT_DOUBLE_EQ(config->rate, c.rate) << c.text;
  }
}

TEST(ClockConfigParse, StartIsTheLocalTimeGiven) {
  auto config = pc::ClockConfig::parse("1995-03-07T17:30:05,x60");
  ASSERT_TRUE(config);
  pc::DateTime t = pc::Clock::breakDown(config->startLocalMicros);
  EXPECT_EQ(t.year, 1995);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 7);
  EXPECT_EQ(t.hour, 17);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.second, 5);
  // Both ways of naming a moment must give the same count, so that a parsed start and a virtual
  // start are interchangeable.
  EXPECT_EQ(config->startLocalMicros, pc::ClockConfig::virtualAt(1995, 3, 7, 17, 30, 5).startLocalMicros);
}

TEST(ClockTicks, CountFromMidnightAtAbout18Point2ASecond) {
  const int64_t midnight = pc::Clock::compose(1995, 3, 7, 0, 0, 0);
  EXPECT_EQ(pc::Clock::ticksAt(midnight), 0u);
  // One microsecond before midnight belongs to the last tick of the day before; the count starts
  // again at 0 with each day.
  EXPECT_EQ(pc::Clock::ticksAt(midnight - 1), pc::kTicksPerDay - 1);
  EXPECT_EQ(pc::Clock::ticksAt(midnight + pc::kMicrosPerDay - 1), pc::kTicksPerDay - 1);
  EXPECT_EQ(pc::Clock::ticksAt(midnight + pc::kMicrosPerDay), 0u);
  // Part ticks are dropped: one second is about 18.2 ticks and shows 18, ten seconds are about
  // 182.06 and show 182.
  EXPECT_EQ(pc::Clock::ticksAt(midnight + kSecond), 18u);
  EXPECT_EQ(pc::Clock::ticksAt(midnight + 10 * kSecond), 182u);
  EXPECT_EQ(pc::Clock::ticksAt(midnight + 3600 * kSecond), 65543u);
  EXPECT_EQ(pc::Clock::ticksAt(midnight + 12 * 3600 * kSecond), pc::kTicksPerDay / 2);
  // Each tick begins exactly where the count changes.
  for (int64_t tick : {1, 2, 17, 18, 65543, 786520, 1573039}) {
    // A tick lasts a fractional number of microseconds, so tickStart() rounds up to the first
    // whole one inside the tick. Rounding down would land in the tick before it, which is what the
    // next check expects one microsecond earlier.
    EXPECT_EQ(pc::Clock::ticksAt(midnight + tickStart(tick)), static_cast<uint32_t>(tick)) << tick;
    EXPECT_EQ(pc::Clock::ticksAt(midnight + tickStart(tick) - 1), static_cast<uint32_t>(tick - 1)) << tick;
  }
  // Before 1970 too (negative local times).
  EXPECT_EQ(pc::Clock::ticksAt(-1), pc::kTicksPerDay - 1);
}

TEST(ClockBreakDown, GivesTheDateTimeAndTheDayOfTheWeek) {
  // The extra 250,000 microseconds are a quarter of a second, read back below as 25 hundredths.
  const int64_t at = pc::Clock::compose(1995, 3, 7, 17, 30, 5) + 250'000;
  pc::DateTime t = pc::Clock::breakDown(at);
  EXPECT_EQ(t.year, 1995);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 7);
  EXPECT_EQ(t.dayOfWeek, 2);  // a Tuesday
  EXPECT_EQ(t.hour, 17);
  EXPECT_EQ(t.minute, 30);
  EXPECT_EQ(t.second, 5);
  EXPECT_EQ(t.hundredths, 25);
  EXPECT_EQ(pc::Clock::breakDown(pc::Clock::compose(1995, 3, 5, 0, 0, 0)).dayOfWeek, 0);   // Sunday
  EXPECT_EQ(pc::Clock::breakDown(pc::Clock::compose(2000, 2, 29, 12, 0, 0)).dayOfWeek, 2);
  // One microsecond before 1 March has to fall on 29 February in a leap year, and its hundredths
  // are cut to 99, not rounded up to a new second.
  pc::DateTime leap = pc::Clock::breakDown(pc::Clock::compose(1996, 3, 1, 0, 0, 0) - 1);
  EXPECT_EQ(leap.month, 2);
  EXPECT_EQ(leap.day, 29);
  EXPECT_EQ(leap.hour, 23);
  EXPECT_EQ(leap.hundredths, 99);
}

TEST(VirtualClock, MovesOnlyWhenAdvanced) {
  pc::Clock clock;
  clock.configure(pc::ClockConfig::virtualAt(1995, 3, 7, 23, 59, 59));
  const int64_t start = clock.localMicros();
  EXPECT_TRUE(clock.isVirtual());
  EXPECT_EQ(clock.localMicros(), start);
  // A negative or zero step leaves the time alone, so virtual time cannot run backwards.
  clock.advance(-5);
  clock.advance(0);
  EXPECT_EQ(clock.localMicros(), start);
  // One and a half seconds after 23:59:59 is 00:00:00.50 on the next day, which carries into the
  // day and weekday. Half a second is about 9.1 ticks, so the new day's count shows 9.
  clock.advance(1500 * 1000);
  EXPECT_EQ(clock.localMicros(), start + 1'500'000);
  pc::DateTime t = clock.now();
  EXPECT_EQ(t.day, 8);
  EXPECT_EQ(t.dayOfWeek, 3);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 50);
  EXPECT_EQ(clock.ticks(), 9u);
  // A virtual clock converts a duration to host time one to one.
  EXPECT_EQ(clock.hostMicrosFor(1234), 1234);
}

TEST(VirtualClock, MicrosToNextTickReachesExactlyTheNextTick) {
  pc::Clock clock;
  clock.configure(pc::ClockConfig::virtualAt(1995, 3, 7, 0, 0, 0));
  EXPECT_EQ(clock.microsToNextTick(), tickStart(1));
  // Through the ticks around midnight, each step lands on the next tick's
  // first microsecond.
  clock.advance(tickStart(pc::kTicksPerDay - 2));
  for (uint32_t expected : {pc::kTicksPerDay - 1, 0u, 1u, 2u}) {
    int64_t step = clock.microsToNextTick();
    ASSERT_GT(step, 0);
    // Stopping one microsecond short must still show the old tick; the last microsecond then
    // changes it. A step that is too long fails the first check, and one that is too short fails
    // the second.
    clock.advance(step - 1);
    EXPECT_NE(clock.ticks(), expected);
    clock.advance(1);
    EXPECT_EQ(clock.ticks(), expected);
  }
  // From inside a tick, only the rest of it.
  clock.advance(1000);
  // The loop ended on the first microsecond of tick 2 of the new day, and 1000 microseconds of
  // that tick are now used up.
  EXPECT_EQ(clock.microsToNextTick(), tickStart(3) - tickStart(2) - 1000);
}

TEST(ScaledClock, RunsRateTimesAsFastAsTheHost) {
  auto config = pc::ClockConfig::parse("1995-03-07T17:30:05,x1000");
  ASSERT_TRUE(config);
  pc::Clock clock;
  clock.configure(*config);
  EXPECT_FALSE(clock.isVirtual());
  // The order of the readings matters: local time is read before the host time at the start and
  // after the wait at the end, so the local interval encloses at least the 2000 host microseconds
  // waited for.
  int64_t localBefore = clock.localMicros();
  int64_t hostBefore = pc::hostMonotonicMicros();
  while (pc::hostMonotonicMicros() - hostBefore < 2000) usleep(500);
  int64_t localAfter = clock.localMicros();
  EXPECT_GE(localBefore, config->startLocalMicros);
  // At least 2 ms of host time passed between the two readings.
  EXPECT_GE(localAfter - localBefore, 2000 * 1000 - 1);
  // At rate 1000, a million microseconds of machine time pass in 1000 of the host's.
  EXPECT_EQ(clock.hostMicrosFor(1'000'000), 1000);
}

TEST(HostClock, IsTheHostsLocalTime) {
  pc::Clock clock;
  clock.configure(pc::ClockConfig{});
  // Taken before the clock is read, and in whole seconds, so the clock's reading should not be
  // below it.
  time_t seconds = time(nullptr);
  tm local;
  localtime_r(&seconds, &local);
  // The C library counts tm_year from 1900 and tm_mon from 0, while compose() takes the calendar
  // numbers.
  int64_t expected = pc::Clock::compose(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                        local.tm_min, local.tm_sec);
  int64_t now = clock.localMicros();
  EXPECT_GE(now, expected);
  // However long the host kept the test from running between the two
  // readings; a wrong offset from UTC is half an hour or more.
  EXPECT_LT(now, expected + 60 * kSecond);
}

}  // namespace
