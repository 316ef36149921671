// The machine's clock: the DOS date and time and the BIOS tick count.
//
// The clock keeps local time as a count of microseconds since 1970-01-01
// 00:00 local (no time zone applied afterwards), so a configured start time
// runs on without daylight-saving jumps. Three modes:
//   host     - the host's local time;
//   scaled   - starts at a given local time and runs RATE times as fast as
//              the host's monotonic clock (TESSEL_CLOCK);
//   virtual  - starts at a given local time and moves only when the machine
//              advances it (while the program idles or delays), for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pc {

// BIOS clock ticks: 1573040 a day, about 18.2 a second.
inline constexpr uint32_t kTicksPerDay = 1573040;
inline constexpr int64_t kMicrosPerDay = 86'400'000'000LL;

struct DateTime {
  uint16_t year;
  uint8_t month;      // 1..12
  uint8_t day;        // 1..31
  uint8_t dayOfWeek;  // 0 Sunday .. 6 Saturday
  uint8_t hour, minute, second, hundredths;
};

struct ClockConfig {
  enum class Mode { host, scaled, virtualTime } mode = Mode::host;
  int64_t startLocalMicros = 0;  // scaled and virtual: local time at start
  double rate = 1.0;             // scaled: how many times as fast as the host

  // The years and rates parse accepts: the years the DOS clock can be set
  // to, and rates up to a million (a day of machine time in a tenth of a
  // second).
  static constexpr int kFirstYear = 1980;
  static constexpr int kLastYear = 2099;
  static constexpr double kMaxRate = 1e6;

  // Parses "YYYY-MM-DDTHH:MM:SS[,xRATE]" (scaled mode); nothing when malformed
  // or out of range.
  static std::optional<ClockConfig> parse(std::string_view text);
  static ClockConfig virtualAt(int year, int month, int day, int hour, int minute, int second);
};

class Clock {
 public:
  void configure(const ClockConfig& config);

  // Local time now, in microseconds since 1970-01-01 00:00 local.
  int64_t localMicros() const;
  DateTime now() const;
  // Ticks since midnight, 0 .. kTicksPerDay - 1.
  uint32_t ticks() const;
  // Microseconds of local time until the tick count next changes.
  int64_t microsToNextTick() const;

  bool isVirtual() const { return config_.mode == ClockConfig::Mode::virtualTime; }
  // Host microseconds that pass while local time moves by the given amount.
  int64_t hostMicrosFor(int64_t localMicros) const;
  // Virtual mode: moves local time forward.
  void advance(int64_t micros);

  static uint32_t ticksAt(int64_t localMicros);
  // The local time at which the tick count, from the one at localMicros,
  // has moved on by ticks (past midnight too; localMicros itself for 0).
  static int64_t ticksOnFrom(int64_t localMicros, uint32_t ticks);
  // The fewest ticks after which the count, from the one at from, has
  // reached the first tick that starts at or after to (0 when to is not
  // later), capped at INT32_MAX.
  static uint32_t ticksUntil(int64_t from, int64_t to);
  static DateTime breakDown(int64_t localMicros);
  static int64_t compose(int year, int month, int day, int hour, int minute, int second);

 private:
  ClockConfig config_;
  int64_t hostStart_ = 0;     // host monotonic micros at configure (scaled)
  int64_t virtualNow_ = 0;    // virtual mode: current local micros
};

// Host monotonic clock in microseconds.
int64_t hostMonotonicMicros();

// The machine's clock, in static storage so that the board's hot path
// reaches it at a fixed address; power-on resets it.
namespace detail {
extern Clock clockInstance;
}
inline Clock& clock() { return detail::clockInstance; }

}  // namespace pc
