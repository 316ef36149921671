#include "kit/core/caller_io.h"

#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "kit/core/colour_codes.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/core/macros.h"
#include "kit/screen/ansi_terminal.h"
#include "kit/text/text_format.h"
#include "pc/runtime/crt.h"
#include "pc/runtime/runtime.h"

namespace kit {
namespace {

// Steps shared by sendText and sendLine: the translations, in their order.
void translate(pc::Text& text) {
  const DoorState& state = doorState();
  if (state.pipeCodesEnabled && text.contains('|')) translatePipeCodes(text);
  if (state.macrosEnabled && text.contains('@')) expandMacros(text);
  if (state.atCodesEnabled && text.contains('@')) translateAtCodes(text);
}

// Sends the translated text to the caller and the local screen.
void deliverText(pc::Text& text) {
  if (!doorState().localMode)
    for (char ch : text.view()) sendChar(static_cast<uint8_t>(ch));
  if (doorState().quietMode) {
    for (std::size_t i = text.size(); i-- > 0;)
      if (text[i] == '\a') text.erase(i, 1);
  }
  localWrite(text);
}

// Extended local keys: scan code to the kit's one-byte key code.
uint8_t extendedKeyCode(uint8_t scan) {
  bool shifted = scan == 15 || (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) ||
                 (scan >= 44 && scan <= 50) || (scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 73) ||
                 scan == 75 || scan == 77 || (scan >= 79 && scan <= 127);
  if (shifted) return static_cast<uint8_t>(scan + 128);
  if (scan >= 128 && scan <= 140) return static_cast<uint8_t>(scan + 6);
  return scan;
}

}  // namespace

bool carrierLost() {
  const DoorState& state = doorState();
  return state.carrierChecking && state.callPort != nullptr && !comm::carrierDetected(state.callPort);
}

void checkCarrier() {
  if (carrierLost()) endWithoutCarrier();
}

void endWithoutCarrier() {
  writeLocalLine("No carrier..., Exiting with error level 99.");
  pc::halt(99);
}

void sendText(std::string_view text) {
  pc::Text copy = text;
  checkCarrier();
  translate(copy);
  deliverText(copy);
}

void sendLine(std::string_view text) {
  pc::Text copy = text;
  checkCarrier();
  translate(copy);
  copy += "\r\n";
  deliverText(copy);
}

void newLine() { sendText("\r\n"); }

void sendChar(uint8_t ch) {
  comm::PortRecord* port = doorState().callPort;
  if (port == nullptr) return;
  if (waitForOutputRoom()) comm::deviceLayer().putChar(port, ch);
}

void clearScreen() {
  const DoorState& state = doorState();
  if (!state.localMode)
    for (char ch : state.clearScreenSequence.view()) sendChar(static_cast<uint8_t>(ch));
  pc::crt().clrScr();
}

void saveCursorPosition() { sendText("\x1B[s"); }
void restoreCursorPosition() { sendText("\x1B[u"); }

void moveCursor(uint8_t column, uint8_t row) {
  pc::Text sequence = "\x1B[";
  sequence += intToText(row, 0);
  sequence += ';';
  sequence += intToText(column, 0);
  sequence += 'H';
  sendText(sequence);
}

void setColour(uint8_t foreground, uint8_t background) {
  if (!doorState().ansiEnabled) return;
  pc::Text sequence = ansiForeground(foreground);
  sequence += ansiBackground(background, true);
  sequence += 'm';
  sendText(sequence);
}

uint8_t readLocalKey() {
  auto ch = static_cast<uint8_t>(pc::crt().readKey());
  if (ch != 0) return ch;
  return extendedKeyCode(static_cast<uint8_t>(pc::crt().readKey()));
}

bool keyWaiting() {
  const DoorState& state = doorState();
  if (pc::crt().keyPressed()) return true;
  return !state.localMode && comm::deviceLayer().charReady(state.callPort);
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

void discardPendingKeys() {
  while (pc::crt().keyPressed()) readLocalKey();
  if (!doorState().localMode) comm::flushInput(doorState().callPort);
}

void suspendPort() {
  DoorState& state = doorState();
  if (state.localMode) return;
  comm::deviceLayer().savePortState(state.callPort, state.savedLineSettings);
  comm::deviceLayer().deactivatePort(state.callPort, true);
}

void resumePort() {
  DoorState& state = doorState();
  if (state.localMode) return;
  comm::deviceLayer().restorePortState(state.callPort, state.savedLineSettings);
  comm::deviceLayer().activatePort(state.callPort, true);
}

void writeLocalLine(std::string_view text) { pc::crt().writeLine(text); }

}  // namespace kit
