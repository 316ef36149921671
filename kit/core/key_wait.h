// The key wait and the call's watchdogs: inactivity, the time limit.
#pragma once

#include <cstdint>

namespace kit {

// Sees each local key before the door does: true when it was the sysop's
// hot key and has been acted on (the key wait then starts afresh).
using SysopKeyHandler = bool (*)(uint8_t& key);
// The sysop console installs its hot keys here at start-up; until then,
// and again after initKeyWait, every local key goes on to the door.
void setSysopKeyHandler(SysopKeyHandler handler);

// Stands between the caller's line and the key wait once installed: take
// is given each byte read from the line, and nextKey gives the keys they
// make, at once or later.
struct CallerInputScreen {
  void (*take)(uint8_t byte);
  bool (*nextKey)(uint8_t& key);
};
// nullptr (as after initKeyWait): every byte from the caller is a key.
void setCallerInputScreen(const CallerInputScreen* screen);

// Waits for a key from either side and returns it (never 0), serving the
// sysop's hot keys and the watchdogs meanwhile; may end the program.
uint8_t waitKey();
// Waits for a byte from the local keyboard as the sysop's own features read
// it, an extended key being a 0 and then its scan code. Meanwhile the
// carrier is watched as in the key wait: a caller who hangs up ends the
// call with 99, whatever the sysop is doing.
char waitSysopByte();
// Takes one received character from the call's port.
void readCallerChar(uint8_t& ch);
// Waits until the call's port can take one more character. While the
// caller's output is held the carrier and the time limit are watched, and
// end the call as in the key wait. Once the call is ending the wait is
// bounded: false when the caller has taken nothing for a while, and from
// then on at once whenever there is no room (the character is dropped).
bool waitForOutputRoom();
// Marks the call as ending: the watchdogs end it no more, and output the
// caller does not take no longer holds the door.
void markCallEnding();
// The caller's remaining minutes. A count that runs out stays at 0; an
// allowance that was already below 0 stays as it was.
int16_t minutesLeft();
// Releases the time slice to the system (the machine's idle call).
void giveUpTimeSlice();
// Hangs up (unless local) and ends the program with exit code 0.
[[noreturn]] void endCall();
// The key wait's initialisation (no hot keys).
void initKeyWait();

}  // namespace kit
