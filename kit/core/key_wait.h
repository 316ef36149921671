// The key wait and the call's watchdogs: inactivity, the time limit.
#pragma once

#include <cstdint>

namespace kit {

// Waits for a key from either side and returns it (never 0), serving the
// sysop's hot keys and the watchdogs meanwhile; may end the program.
uint8_t waitKey();
// Takes one received character from the call's port.
void readCallerChar(uint8_t& ch);
// The caller's remaining minutes.
int16_t minutesLeft();
// Releases the time slice to the system (the machine's idle call).
void giveUpTimeSlice();
// Hangs up (unless local) and ends the program with exit code 0.
[[noreturn]] void endCall();
// The key wait's initialisation.
void initKeyWait();

}  // namespace kit
