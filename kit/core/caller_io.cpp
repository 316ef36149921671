#include "kit/core/caller_io.h"

#include <algorithm>

#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "kit/core/colour_codes.h"
#include "kit/core/door_state.h"
#include "kit/core/macros.h"
#include "kit/core/output_room.h"
#include "kit/screen/ansi_terminal.h"
#include "kit/text/text_format.h"
#include "pc/runtime/crt.h"

namespace kit {
namespace {

// Steps shared by sendText and sendLine: the translations, in their order.
void translate(pc::Text& text) {
  const DoorState& state = doorState();
  if (state.pipeCodesEnabled && text.contains('|')) translatePipeCodes(text);
  // Macros run before the @ codes, so an "@" that a macro puts in still reaches translateAtCodes,
  // while a "|" it puts in comes too late for the pipe codes above.
  if (state.macrosEnabled && text.contains('@')) expandMacros(text);
  if (state.atCodesEnabled && text.contains('@')) translateAtCodes(text);
}

// Writes the text to the local screen, in quiet mode without its bells.
void writeLocally(std::string_view text) {
  if (!doorState().quietMode) return localWrite(text);
  for (std::size_t bell; (bell = text.find('\a')) != std::string_view::npos; text.remove_prefix(bell + 1))
    localWrite(text.substr(0, bell));
  localWrite(text);
}

// Sends the translated text to the caller, then to the local screen.
void deliverText(const pc::Text& text) {
  if (!doorState().localMode) sendBytes(text.view());
  writeLocally(text.view());
}

// Extended local keys: scan code to the kit's one-byte key code.
uint8_t extendedKeyCode(uint8_t scan) {
  bool shifted = scan == 15 || (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) ||
                 (scan >= 44 && scan <= 50) || (scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 73) ||
                 scan == 75 || scan == 77 || (scan >= 79 && scan <= 127);
  // Adding 128 gives the codes in namespace key: 72 becomes 200, kUp. The highest, 127, becomes
  // 255 and still fits a byte.
  if (shifted) return static_cast<uint8_t>(scan + 128);
  if (scan >= 128 && scan <= 140) return static_cast<uint8_t>(scan + 6);
  return scan;
}

// The port's line settings and vector while a shell has it set aside.
comm::UartSavedState savedLineSettings;

}  // namespace

void sendText(std::string_view text) {
  pc::Text copy = text;
  checkCarrier();
  translate(copy);
  deliverText(copy);
}

void sendTextAsIs(std::string_view text) {
  checkCarrier();
  deliverText(pc::Text(text));
}

void sendLine(std::string_view text) {
  pc::Text copy = text;
  checkCarrier();
  translate(copy);
  // Added after the translations, so they do not see the line end.
  copy += "\r\n";
  deliverText(copy);
}

void newLine() { sendText("\r\n"); }

// Each run that the output has room for goes in one block. What the
// ending call gives up on is dropped a character at a time, so that room
// found again takes the rest.
void sendBytes(std::string_view bytes) {
  comm::PortRecord* port = doorState().callPort;
  if (port == nullptr) return;
  const auto* next = reinterpret_cast<const uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  while (left != 0) {
    const uint16_t room = waitForOutputBlock();
    const uint16_t run = room == 0 ? 1 : static_cast<uint16_t>(std::min<std::size_t>(room, left));
    uint16_t sent = 0;
    if (room != 0) comm::putBlock(port, next, run, sent);
    next += run;
    left -= run;
  }
}

void sendChar(uint8_t ch) {
  comm::PortRecord* port = doorState().callPort;
  if (port == nullptr) return;
  // The byte is dropped when waitForOutputRoom returns false.
  if (waitForOutputRoom()) comm::deviceLayer().putChar(port, ch);
}

void clearScreen() {
  const DoorState& state = doorState();
  // The sequence goes out untranslated and is not copied to the local screen, which clrScr clears
  // instead.
  if (!state.localMode)
    for (char ch : state.clearScreenSequence.view()) sendChar(static_cast<uint8_t>(ch));
  pc::crt().clrScr();
}

void saveCursorPosition() { sendText("\x1B[s"); }
void restoreCursorPosition() { sendText("\x1B[u"); }

void moveCursor(uint8_t column, uint8_t row) {
  pc::Text sequence = "\x1B[";
  // ANSI takes the row first: column 10, row 5 gives ESC[5;10H.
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
  // A 0 announces an extended key, whose scan code is the next byte: 0 then 59 gives 187, kF1.
  return extendedKeyCode(static_cast<uint8_t>(pc::crt().readKey()));
}

bool keyWaiting() {
  const DoorState& state = doorState();
  if (pc::crt().keyPressed()) return true;
  return !state.localMode && comm::deviceLayer().charReady(state.callPort);
}

void discardPendingKeys() {
  while (pc::crt().keyPressed()) readLocalKey();
  if (!doorState().localMode) comm::flushInput(doorState().callPort);
}

void suspendPort() {
  DoorState& state = doorState();
  if (state.localMode) return;
  comm::deviceLayer().savePortState(state.callPort, savedLineSettings);
  comm::deviceLayer().deactivatePort(state.callPort, true);
}

void resumePort() {
  DoorState& state = doorState();
  if (state.localMode) return;
  comm::deviceLayer().restorePortState(state.callPort, savedLineSettings);
  comm::deviceLayer().activatePort(state.callPort, true);
}

}  // namespace kit
