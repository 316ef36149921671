// The call's watchdogs, above the caller's I/O that they send through: the
// inactivity warning and end, the time limit's warning and end, and the
// orderly end of the call.
#pragma once

#include <cstdint>

namespace kit {

// Starts the inactivity count of one key wait afresh.
void startInactivityWatch();
// The warning on the line above the cursor, once per wait, when the caller
// has been idle for the warning time.
void warnOfInactivity();
// Ends the call when the caller has been idle for the whole time-out.
void endIfInactive();
// The time limit, when it is checked: the two-minute warning, and the end
// at the first look that finds no time left, however long the door was
// away from its checks (a transfer, a shell) when the limit passed.
void watchTimeLimit();
// Ticks until the next watchdog of this wait is due: the inactivity
// warning (until it was sent) and end, and, when the time limit is
// checked, the minute of its warning or end; 0 when one is due now.
uint32_t ticksToNextWatchdog();
// Hangs up (unless local) and ends the program with exit code 0.
[[noreturn]] void endCall();
// The watchdogs' initialisation; the output wait ends the call through
// them when the time runs out while output is held.
void initWatchdogs();

}  // namespace kit
