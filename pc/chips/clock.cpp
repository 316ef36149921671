/*
 * Keeps the machine's local time as microseconds since 1970, counted as if local time were UTC,
 * and derives dates and the day's tick count from it. configure sets the mode and the starting
 * points; localMicros then reads the host's wall clock, scales the monotonic time passed since
 * configure, or returns a virtual time that advance moves on. The date and tick arithmetic works
 * from that one number and is the same in each mode.
 */
#include "pc/chips/clock.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace pc {
namespace {

int64_t hostRealtimeMicros() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// The host's offset from UTC, refreshed once a minute of host time.
int64_t hostLocalMicros() {
  // Kept between calls, so a change of the host's offset (summer time) can show up to a minute
  // late.
  static int64_t offsetMicros = 0;
  static int64_t validUntil = 0;
  int64_t now = hostRealtimeMicros();
  if (now >= validUntil) {
    time_t seconds = static_cast<time_t>(now / 1'000'000);
    tm local;
    localtime_r(&seconds, &local);
    offsetMicros = static_cast<int64_t>(local.tm_gmtoff) * 1'000'000;
    validUntil = now + 60'000'000;
  }
  return now + offsetMicros;
}

// Rounds towards minus infinity where / rounds towards zero, so times before 1970 fall in the
// right day and second: floorDiv(-1, 10) is 0 - 1 = -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// "YYYY-MM-DDTHH:MM:SS" with every field its full width of digits (sscanf
// alone would take signs, blanks and short fields).
bool hasStartTimeShape(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  return true;
}

}  // namespace

int64_t hostMonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

std::optional<ClockConfig> ClockConfig::parse(std::string_view text) {
  int year, month, day, hour, minute, second, consumed = 0;
  std::string copy(text);
  // The day has no range test here: composing the date and breaking it down again refuses day 0 as
  // well as April 31st.
  if (!hasStartTimeShape(text) ||
      std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &consumed) != 6 ||
      month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59 ||
      year < kFirstYear || year > kLastYear)
    return std::nullopt;
  ClockConfig config;
  config.mode = Mode::scaled;
  config.startLocalMicros = Clock::compose(year, month, day, hour, minute, second);
  // A day the month does not have (February 30th) would roll into the next.
  if (Clock::breakDown(config.startLocalMicros).day != day) return std::nullopt;
  std::string_view rest = text.substr(static_cast<std::size_t>(consumed));
  if (!rest.empty()) {
    double rate = 0;
    int used = 0;
    std::string tail(rest);
    // The count from %n must cover the whole tail, so text after the number is refused; !(rate >
    // 0) also refuses a NaN.
    if (std::sscanf(tail.c_str(), ",x%lf%n", &rate, &used) != 1 ||
        static_cast<std::size_t>(used) != tail.size() || !(rate > 0) || rate > kMaxRate)
      return std::nullopt;
    config.rate = rate;
  }
  return config;
}

ClockConfig ClockConfig::virtualAt(int year, int month, int day, int hour, int minute, int second) {
  ClockConfig config;
  config.mode = Mode::virtualTime;
  config.startLocalMicros = Clock::compose(year, month, day, hour, minute, second);
  return config;
}

void Clock::configure(const ClockConfig& config) {
  config_ = config;
  hostStart_ = hostMonotonicMicros();
  virtualNow_ = config.startLocalMicros;
}

int64_t Clock::localMicros() const {
  switch (config_.mode) {
    case ClockConfig::Mode::host: return hostLocalMicros();
    case ClockConfig::Mode::scaled:
      return config_.startLocalMicros +
             static_cast<int64_t>(static_cast<double>(hostMonotonicMicros() - hostStart_) * config_.rate);
    case ClockConfig::Mode::virtualTime: return virtualNow_;
  }
  return 0;
}

DateTime Clock::now() const { return breakDown(localMicros()); }
uint32_t Clock::ticks() const { return ticksAt(localMicros()); }

// Reads the clock once, so that both terms mean the same instant. The result is at least 1; on a
// tick's first microsecond it is that whole tick.
int64_t Clock::microsToNextTick() const {
  const int64_t now = localMicros();
  return ticksOnFrom(now, 1) - now;
}

int64_t Clock::ticksOnFrom(int64_t localMicros, uint32_t ticks) {
  if (ticks == 0) return localMicros;
  const int64_t dayStart = floorDiv(localMicros, kMicrosPerDay) * kMicrosPerDay;
  // The first microsecond at which the count reaches the target, counted
  // on past the day's last tick into the days after it.
  const int64_t target = static_cast<int64_t>(ticksAt(localMicros)) + ticks;
  // From the day's last tick, kTicksPerDay - 1, two ticks on make the target kTicksPerDay + 1: one
  // day further, and tick 1 of that day. The division rounds up, because ticksAt rounds down and a
  // microsecond earlier would still read the tick before.
  const int64_t ofDay = target % kTicksPerDay;
  return dayStart + target / kTicksPerDay * kMicrosPerDay + (ofDay * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
}

// The inverse of localMicros's scaling: at rate 4, 2,000,000 local micros pass in 500,000 of the
// host's.
int64_t Clock::hostMicrosFor(int64_t micros) const {
  if (config_.mode == ClockConfig::Mode::scaled) return static_cast<int64_t>(static_cast<double>(micros) / config_.rate);
  return micros;
}

void Clock::advance(int64_t micros) {
  if (micros > 0) virtualNow_ += micros;
}

// The count starts again from 0 at each local midnight; noon gives half of kTicksPerDay.
uint32_t Clock::ticksAt(int64_t localMicros) {
  int64_t ofDay = localMicros - floorDiv(localMicros, kMicrosPerDay) * kMicrosPerDay;
  return static_cast<uint32_t>(ofDay * kTicksPerDay / kMicrosPerDay);
}

DateTime Clock::breakDown(int64_t localMicros) {
  time_t seconds = static_cast<time_t>(floorDiv(localMicros, 1'000'000));
  tm parts;
  gmtime_r(&seconds, &parts);
  int64_t micros = localMicros - floorDiv(localMicros, 1'000'000) * 1'000'000;
  return DateTime{static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint8_t>(parts.tm_mon + 1),
                  static_cast<uint8_t>(parts.tm_mday),       static_cast<uint8_t>(parts.tm_wday),
                  static_cast<uint8_t>(parts.tm_hour),       static_cast<uint8_t>(parts.tm_min),
                  static_cast<uint8_t>(parts.tm_sec),        static_cast<uint8_t>(micros / 10'000)};
}

int64_t Clock::compose(int year, int month, int day, int hour, int minute, int second) {
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return static_cast<int64_t>(timegm(&parts)) * 1'000'000;
}

// The smallest count that ticksOnFrom needs to get from one time to the other or past it. With
// from in tick 10 and to on the first microsecond of tick 12, to - 1 lies in tick 11, and 11 + 1 -
// 10 = 2; with to a microsecond later it is 3.
uint32_t Clock::ticksUntil(int64_t from, int64_t to) {
  if (to <= from) return 0;
  // Ticks counted on from the epoch, the day's count after the days'.
  auto ticksSinceEpoch = [](int64_t at) { return floorDiv(at, kMicrosPerDay) * kTicksPerDay + ticksAt(at); };
  const int64_t ticks = ticksSinceEpoch(to - 1) + 1 - ticksSinceEpoch(from);
  return ticks > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(ticks);
}

Clock detail::clockInstance;

}  // namespace pc
