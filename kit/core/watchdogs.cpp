#include "kit/core/watchdogs.h"

#include "comm/modem.h"
#include "comm/tick_timer.h"
#include "kit/core/call_time.h"
#include "kit/core/caller_io.h"
#include "kit/core/display_file.h"
#include "kit/core/door_state.h"
#include "kit/core/output_room.h"
#include "kit/text/text_format.h"
#include "pc/runtime/runtime.h"

namespace kit {
namespace {

comm::TickTimer inactivityTimer;
bool inactivityWarned = false;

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

}  // namespace

void startInactivityWatch() {
  comm::setTimerSeconds(inactivityTimer, doorState().inactivityTimeoutSeconds);
  inactivityWarned = false;
}

void warnOfInactivity() {
  const DoorState& state = doorState();
  if (inactivityWarned || comm::elapsedSeconds(inactivityTimer) < state.inactivityWarnSeconds) return;
  inactivityWarned = true;
  pc::Text message = "Warning: Inactivity timeout in ";
  message += intToText(state.inactivityTimeoutSeconds - state.inactivityWarnSeconds, 0);
  message += " sec.";
  sendWarning(message);
}

void endIfInactive() {
  DoorState& state = doorState();
  if (comm::elapsedSeconds(inactivityTimer) < state.inactivityTimeoutSeconds) return;
  markCallEnding();
  showHostScreen("TIMEOUT");
  newLine();
  state.pipeCodesEnabled = true;
  sendText(pc::Text("|07TESSEL: Inactivity occured at ") + timeText('E'));
  sendText(pc::Text(" on ") + dateText('L') + ".");
  endCall();
}

void watchTimeLimit() {
  DoorState& state = doorState();
  if (!state.timeLimitChecking) return;
  const int16_t left = minutesLeft();
  if (left <= 0) endAtTimeLimit();
  if (left == 2 && !state.twoMinuteWarned) {
    state.twoMinuteWarned = true;
    sendWarning("Warning: Less then 2 minutes remaining for this call.");
  }
}

void endCall() {
  if (!doorState().localMode) comm::hangUpModem(doorState().modem);
  pc::halt(0);
}

void initWatchdogs() {
  inactivityTimer = {};
  inactivityWarned = false;
  initOutputRoom();
  // Warnings go out only where the door waits for a key: sent while output
  // is held they would cut into the text being sent. The end goes out there.
  setTimeLimitEnd(endAtTimeLimit);
}

}  // namespace kit
