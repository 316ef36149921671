/*
 * Ends the call on the sysop's order in one of two ways, both of which mark the call as ending
 * first and never return. Throwing out halts the program directly, whereas locking out goes
 * through endCall.
 */
#include "kit/console/call_endings.h"

#include <cstdint>

#include "comm/tick_timer.h"
#include "kit/core/caller_io.h"
#include "kit/core/display_file.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/text/text_format.h"
#include "pc/runtime/runtime.h"
#include "pc/runtime/text.h"

namespace kit {
namespace {

constexpr int kCountdownFrom = 5;
constexpr uint16_t kCountdownStepMillis = 200;
constexpr int kThrownOutExitCode = 1;

}  // namespace

void throwCallerOut() {
  DoorState& state = doorState();
  markCallEnding();
  setColour(15, 0);
  clearScreen();
  sendLine("\a");
  sendLine("The Sysop is throwing you uut of the door!");
  pc::Text standby = "Standby as control returns to ";
  standby += state.hostConfig.boardName();
  sendLine(standby);
  // Five steps of 200 ms make the countdown last about a second.
  for (int n = kCountdownFrom; n >= 1; --n) {
    sendText(intToText(n, 0) + " ");
    comm::delayMs(kCountdownStepMillis);
  }
  sendText("Poff!");
  pc::halt(kThrownOutExitCode);
}

void lockCallerOut() {
  DoorState& state = doorState();
  markCallEnding();
  // This must come before endCall, which does not return.
  state.dropFile.setSecurityLevel(0);
  showHostScreen("LOCKOUT");
  endCall();
}

}  // namespace kit
