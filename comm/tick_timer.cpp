/*
 * Measures time by the BIOS tick count and converts between ticks and seconds in whole numbers.
 * setTimer stores a start and an expiry; timerExpired and elapsedTicks compare a fresh count with
 * them and take a count below the start to mean that midnight has passed once.
 */
#include "comm/tick_timer.h"

#include "pc/bios/data_area.h"
#include "pc/runtime/crt.h"

namespace comm {

int32_t currentTicks() {
  // One read of the whole count: the machine updates it before the read.
  return static_cast<int32_t>(pc::peekLong(pc::bda::kSegment, pc::bda::kTicks));
}

uint32_t ticksToSeconds(uint32_t ticks) { return (ticks + 9) * 92 / 1675; }
uint32_t secondsToTicks(uint32_t seconds) { return seconds * 1675 / 92; }
uint32_t ticksReachingSeconds(uint32_t seconds) {
  // For 1 second, (1675 + 91) / 92 = 19, less 9 is 10 ticks: ticksToSeconds(10) is 1,
  // ticksToSeconds(9) still 0.
  const uint32_t rounded = (seconds * 1675 + 91) / 92;  // (ticks + 9) * 92 >= seconds * 1675
  return rounded > 9 ? rounded - 9 : 0;
}

void setTimer(TickTimer& timer, uint32_t ticks) {
  timer.start = currentTicks();
  timer.expiry = timer.start + static_cast<int32_t>(ticks < static_cast<uint32_t>(kTicksPerDay) ? ticks : kTicksPerDay);
}

void setTimerSeconds(TickTimer& timer, uint32_t seconds) { setTimer(timer, secondsToTicks(seconds)); }

bool timerExpired(const TickTimer& timer) {
  int32_t now = currentTicks();
  if (now > timer.expiry) return true;
  // Start 1573000 plus 100 ticks expires at 1573100; after midnight a count of 60 stands for
  // 1573100, not yet past it, and 61 is.
  if (now < timer.start) return now + kTicksPerDay > timer.expiry;
  return false;
}

uint32_t elapsedTicks(const TickTimer& timer) {
  int32_t now = currentTicks();
  if (now >= timer.start) return static_cast<uint32_t>(now - timer.start);
  return static_cast<uint32_t>(kTicksPerDay - timer.start + now);
}

uint32_t elapsedSeconds(const TickTimer& timer) { return ticksToSeconds(elapsedTicks(timer)); }

void waitTicks(int32_t ticks) {
  if (ticks <= 0) return;
  TickTimer timer;
  setTimer(timer, static_cast<uint32_t>(ticks));
  while (!timerExpired(timer)) {
  }
}

void delayMs(uint16_t ms) {
  if (ms != 0) pc::crt().delay(ms);
}

}  // namespace comm
