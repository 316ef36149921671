// The caller's time on this call, as the drop file allowed it and the
// sysop changed it.
#pragma once

#include <cstdint>

namespace kit {

// The caller's remaining minutes. A count that runs out stays at 0; an
// allowance that was already below 0 stays as it was.
int16_t minutesLeft();
// The time limit is checked and no minutes are left: the call is over.
bool timeLimitReached();

}  // namespace kit
