// The sysop's feedback on the PC speaker.
#pragma once

namespace kit {

// A 5 ms tone of 200 Hz, after a change to the caller's record.
void sysopClick();
// A sweep of 1 Hz per millisecond between 2000 and 4000 Hz: falling when a
// mark is set, rising when it is cleared; then silence.
void markSweep(bool set);

}  // namespace kit
