// The key wait: every key the door reads, from either side, with the
// call's watchdogs running while it waits; and the caller's cursor keys.
#pragma once

#include <cstdint>

#include "kit/core/call_time.h"
#include "kit/core/output_room.h"
#include "kit/core/watchdogs.h"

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
// One key from either side, the caller's ANSI cursor sequences turned into
// the codes of the local cursor keys.
uint8_t getKey();
// Waits for a byte from the local keyboard as the sysop's own features read
// it, an extended key being a 0 and then its scan code. Meanwhile the
// carrier is watched as in the key wait: a caller who hangs up ends the
// call with 99, whatever the sysop is doing.
char waitSysopByte();
// Takes one received character from the call's port.
void readCallerChar(uint8_t& ch);
// The key wait's initialisation (no hot keys), the watchdogs' with it.
void initKeyWait();

}  // namespace kit
