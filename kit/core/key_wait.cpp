#include "kit/core/key_wait.h"

#include <algorithm>

#include "comm/comm_status.h"
#include "comm/modem.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "comm/tick_timer.h"
#include "comm/time_slice.h"
#include "kit/core/caller_io.h"
#include "kit/core/display_file.h"
#include "kit/core/door_state.h"
#include "kit/text/text_format.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/machine.h"
#include "pc/runtime/crt.h"
#include "pc/runtime/runtime.h"

namespace kit {
namespace {

// While the call is ending, how long output may stay held before the caller
// counts as no longer reading: one who reads frees room for a character
// within a character time (33 ms at 300 bps) or a network round trip, so
// two seconds without any means the caller has stopped.
constexpr uint32_t kEndingHoldTicks = 36;

comm::TickTimer inactivityTimer;
bool inactivityWarned = false;
bool callEnding = false;
// The ending call gave up on output the caller does not take.
bool outputAbandoned = false;

bool noHotKeys(uint8_t&) { return false; }
SysopKeyHandler sysopKeyHandler = noHotKeys;

// Writes a warning on the line above the cursor, with two bells, and puts
// the cursor back where it was.
void sendWarning(std::string_view message) {
  sendText("\x1B[1A");
  sendText("\a\a");
  pc::Text text = message;
  text += "\x1B[1B\x1B[";
  text += intToText(static_cast<int32_t>(message.size()), 0);
  text += 'D';
  sendText(text);
}

[[noreturn]] void endAtTimeLimit() {
  markCallEnding();
  setColour(7, 0);
  newLine();
  sendText("Your time limit has expired, please call back tomorrow.");
  endCall();
}

// Warnings go out only where the door waits for a key: sent while output is
// held they would cut into the text being sent.
enum class Warnings { send, hold };

// The caller's time limit, when it is checked: the two-minute warning, and
// the end at the first look that finds no time left, however long the door
// was away from its checks (a transfer, a shell) when the limit passed.
void checkTimeLimit(Warnings warnings) {
  DoorState& state = doorState();
  if (!state.timeLimitChecking) return;
  int16_t left = minutesLeft();
  if (left <= 0) endAtTimeLimit();
  if (left == 2 && !state.twoMinuteWarned && warnings == Warnings::send) {
    state.twoMinuteWarned = true;
    sendWarning("Warning: Less then 2 minutes remaining for this call.");
  }
}

[[noreturn]] void endInactiveCall() {
  markCallEnding();
  DoorState& state = doorState();
  showHostScreen("TIMEOUT");
  newLine();
  state.pipeCodesEnabled = true;
  sendText(pc::Text("|07TESSEL: Inactivity occured at ") + timeText('E'));
  sendText(pc::Text(" on ") + dateText('L') + ".");
  endCall();
}

// The wait of waitForOutputRoom while output is held; out of line, so that
// its common case, room at once, saves no registers for it.
[[gnu::noinline]] bool waitWhileOutputHeld(comm::PortRecord* port) {
  const comm::DeviceLayer& layer = comm::deviceLayer();
  if (outputAbandoned) return false;
  comm::TickTimer held;
  comm::setTimer(held, kEndingHoldTicks);
  do {
    giveUpTimeSlice();
    if (!callEnding) {
      checkCarrier();
      checkTimeLimit(Warnings::hold);
    } else if (comm::timerExpired(held)) {
      outputAbandoned = true;
      return false;
    }
  } while (!layer.transmitReady(port));
  return true;
}

}  // namespace

uint8_t waitKey() {
  DoorState& state = doorState();
  for (;;) {
    uint8_t key = 0;
    state.keyFromCaller = true;
    comm::setTimerSeconds(inactivityTimer, state.inactivityTimeoutSeconds);
    inactivityWarned = false;
    for (;;) {
      checkCarrier();
      if (pc::crt().keyPressed()) {
        key = readLocalKey();
        state.keyFromCaller = false;
        if (sysopKeyHandler(key)) break;
      } else if (!state.localMode && comm::deviceLayer().charReady(state.callPort)) {
        readCallerChar(key);
      }
      giveUpTimeSlice();
      uint32_t waited = comm::elapsedSeconds(inactivityTimer);
      if (waited >= state.inactivityWarnSeconds && !inactivityWarned) {
        inactivityWarned = true;
        pc::Text message = "Warning: Inactivity timeout in ";
        message += intToText(state.inactivityTimeoutSeconds - state.inactivityWarnSeconds, 0);
        message += " sec.";
        sendWarning(message);
      }
      checkTimeLimit(Warnings::send);
      if (comm::elapsedSeconds(inactivityTimer) >= state.inactivityTimeoutSeconds) endInactiveCall();
      if (key != 0) return key;
    }
  }
}

char waitSysopByte() {
  pc::Crt& crt = pc::crt();
  while (!crt.keyPressed()) {
    checkCarrier();
    giveUpTimeSlice();
  }
  return crt.readKey();
}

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

void giveUpTimeSlice() { comm::releaseTimeSlice(); }

void readCallerChar(uint8_t& ch) {
  comm::PortRecord* port = doorState().callPort;
  waitForOutputRoom();
  comm::deviceLayer().getChar(port, ch);
  if (comm::getCommStatus() != 0) comm::flushInput(port);
}

bool waitForOutputRoom() {
  comm::PortRecord* port = doorState().callPort;
  return comm::deviceLayer().transmitReady(port) || waitWhileOutputHeld(port);
}

void markCallEnding() { callEnding = true; }

void endCall() {
  if (!doorState().localMode) comm::hangUpModem(doorState().modem);
  pc::halt(0);
}

void setSysopKeyHandler(SysopKeyHandler handler) { sysopKeyHandler = handler; }

void initKeyWait() {
  inactivityTimer = {};
  inactivityWarned = false;
  callEnding = false;
  outputAbandoned = false;
  sysopKeyHandler = noHotKeys;
}

}  // namespace kit
