#include "kit/core/call_time.h"

#include <algorithm>

#include "kit/core/door_state.h"
#include "pc/chips/clock.h"

namespace kit {

int16_t minutesLeft() {
  const DoorState& state = doorState();
  pc::DateTime now = pc::clock().now();
  uint16_t hour = now.hour;
  if (state.startHour == 23 && hour == 0) hour = 24;
  const int32_t counted = state.timeLimitMinutes + state.startMinute - now.minute - 60 * (hour - state.startHour);
  // The count stops where the time runs out: at 0, or at the allowance the
  // BBS gave already spent, which thus goes back to it as it came.
  const int32_t spent = std::min<int32_t>(state.timeLimitMinutes, 0);
  return static_cast<int16_t>(std::clamp<int32_t>(counted, spent, INT16_MAX));
}

bool timeLimitReached() { return doorState().timeLimitChecking && minutesLeft() <= 0; }

}  // namespace kit
