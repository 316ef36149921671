#include "kit/core/watchdogs.h"

#include <algorithm>

#include "comm/modem.h"
#include "comm/tick_timer.h"
#include "kit/core/call_time.h"
#include "kit/core/caller_io.h"
#include "kit/core/display_file.h"
#include "kit/core/door_state.h"
#include "kit/core/output_room.h"
#include "kit/text/text_format.h"
#include "pc/chips/clock.h"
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

// Ticks until the wait has lasted the given seconds.
uint32_t ticksUntilWaited(uint32_t seconds) {
  const uint32_t due = comm::ticksReachingSeconds(seconds);
  const uint32_t waited = comm::elapsedTicks(inactivityTimer);
  return waited >= due ? 0 : due - waited;
}

// Ticks until the clock minute in which the time limit warns or ends the
// call. The count of minutes left drops only at a full clock minute (it
// may jump upward at midnight, which only makes this early).
uint32_t ticksToTimeLimitMinute() {
  const DoorState& state = doorState();
  const int16_t left = minutesLeft();
  if (left <= 0 || (left == 2 && !state.twoMinuteWarned)) return 0;
  const int64_t minutes = left > 2 && !state.twoMinuteWarned ? left - 2 : left;
  constexpr int64_t kMicrosPerMinute = 60'000'000;
  const int64_t now = pc::clock().localMicros();
  const int64_t due = (now / kMicrosPerMinute + minutes) * kMicrosPerMinute;
  return pc::Clock::ticksUntil(now, due);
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

uint32_t ticksToNextWatchdog() {
  const DoorState& state = doorState();
  uint32_t ticks = ticksUntilWaited(state.inactivityTimeoutSeconds);
  if (!inactivityWarned) ticks = std::min(ticks, ticksUntilWaited(state.inactivityWarnSeconds));
  if (state.timeLimitChecking) ticks = std::min(ticks, ticksToTimeLimitMinute());
  return ticks;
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
