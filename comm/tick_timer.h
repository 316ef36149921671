// Timers in BIOS clock ticks (1675/92 a second, 1573040 a day, reset at
// midnight) and the short waits built on them.
#pragma once

#include <cstdint>

namespace comm {

inline constexpr int32_t kTicksPerDay = 1573040;

struct TickTimer {
  int32_t start = 0;
  int32_t expiry = 0;
};

// The BIOS tick count at 0040:006C.
int32_t currentTicks();

uint32_t ticksToSeconds(uint32_t ticks);
uint32_t secondsToTicks(uint32_t seconds);
// The fewest ticks that ticksToSeconds counts as at least that many seconds.
uint32_t ticksReachingSeconds(uint32_t seconds);
void setTimer(TickTimer& timer, uint32_t ticks);
void setTimerSeconds(TickTimer& timer, uint32_t seconds);
bool timerExpired(const TickTimer& timer);
uint32_t elapsedTicks(const TickTimer& timer);
uint32_t elapsedSeconds(const TickTimer& timer);
// Waits until that many ticks have passed (nothing for 0 or less).
void waitTicks(int32_t ticks);
// Waits at least ms milliseconds, on the machine's clock.
void delayMs(uint16_t ms);

}  // namespace comm
