#include "kit/core/key_wait.h"

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/core/key_names.h"
#include "pc/runtime/crt.h"

namespace kit {
namespace {

bool noHotKeys(uint8_t&) { return false; }
SysopKeyHandler sysopKeyHandler = noHotKeys;
const CallerInputScreen* callerInputScreen = nullptr;

// A key the caller's input screen has held back and now gives.
bool screenedKey(uint8_t& key) { return callerInputScreen != nullptr && callerInputScreen->nextKey(key); }

// The cursor key that ESC [ and this key stand for; the key itself when none.
uint8_t cursorKeyOf(uint8_t key) {
  switch (key >= 'a' && key <= 'z' ? key - 32 : key) {
    case 'A': return key::kUp;
    case 'B': return key::kDown;
    case 'C': return key::kRight;
    case 'D': return key::kLeft;
    case 'H': return key::kHome;
    case 'K': return key::kEnd;
    default: return key;
  }
}

}  // namespace

uint8_t waitKey() {
  DoorState& state = doorState();
  for (;;) {
    uint8_t key = 0;
    state.keyFromCaller = true;
    startInactivityWatch();
    for (;;) {
      checkCarrier();
      if (pc::crt().keyPressed()) {
        key = readLocalKey();
        traceKey(key, KeySource::local);
        state.keyFromCaller = false;
        if (sysopKeyHandler(key)) break;
      } else if (!state.localMode && !screenedKey(key) && comm::deviceLayer().charReady(state.callPort)) {
        readCallerChar(key);
      }
      // A key read in this pass is returned after the checks, without a wait.
      giveUpTimeSliceFor(key != 0 ? 0 : ticksToNextWatchdog());
      warnOfInactivity();
      watchTimeLimit();
      endIfInactive();
      if (key != 0) return key;
    }
  }
}

uint8_t getKey() {
  uint8_t key = waitKey();
  if (key != key::kEscape) return key;
  // The rest of a cursor sequence follows at once, if at all.
  for (uint16_t count = 2000; --count != 0;)
    if (keyWaiting()) break;
  if (!keyWaiting()) return key::kEscape;
  key = waitKey();
  if (key != '[') return key;
  key = waitKey();
  const uint8_t cursorKey = cursorKeyOf(key);
  if (cursorKey != key) traceDecodedKey(cursorKey, doorState().keyFromCaller ? KeySource::caller : KeySource::local);
  return cursorKey;
}

char waitSysopByte() {
  pc::Crt& crt = pc::crt();
  while (!crt.keyPressed()) {
    checkCarrier();
    giveUpTimeSlice();
  }
  return crt.readKey();
}

void readCallerChar(uint8_t& ch) {
  comm::PortRecord* port = doorState().callPort;
  waitForOutputRoom();
  comm::deviceLayer().getChar(port, ch);
  if (comm::getCommStatus() != 0) comm::flushInput(port);
  traceKey(ch, KeySource::caller);
  if (callerInputScreen == nullptr) return;
  callerInputScreen->take(ch);
  if (!callerInputScreen->nextKey(ch)) ch = 0;
}

void setCallerInputScreen(const CallerInputScreen* screen) { callerInputScreen = screen; }

void setSysopKeyHandler(SysopKeyHandler handler) { sysopKeyHandler = handler; }

void initKeyWait() {
  initWatchdogs();
  sysopKeyHandler = noHotKeys;
  callerInputScreen = nullptr;
}

}  // namespace kit
