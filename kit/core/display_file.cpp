#include "kit/core/display_file.h"

#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/screen/ansi_terminal.h"
#include "kit/text/shared_files.h"
#include "kit/text/text_format.h"

namespace kit {
namespace {

constexpr int kOpenAttempts = 101;

// The More prompt; false when the caller answered N.
bool morePromptGoesOn() {
  saveCursorPosition();
  sendText("More [Y/n] >");
  uint8_t key = getKey();
  if (key == 'n' || key == 'N') {
    newLine();
    return false;
  }
  restoreCursorPosition();
  return true;
}

}  // namespace

void showDisplayFile(std::string_view name, bool more) {
  pc::ShortString<79> base = name;
  if (fileExists(base)) {
    displayTextFile(base, more);
    return;
  }
  pc::ShortString<79> ans = base + ".ANS";
  pc::ShortString<79> asc = base + ".ASC";
  if (doorState().ansiEnabled && fileExists(ans))
    displayTextFile(ans, more);
  else if (fileExists(asc))
    displayTextFile(asc, more);
}

void showHostScreen(std::string_view name) {
  pc::Text path = doorState().hostConfig.displayDirectory();
  path += name;
  showDisplayFile(path, false);
}

void displayTextFile(std::string_view fileName, bool more) {
  SharedTextFile file;
  assignSharedText(file, fileName, true, true);
  bool opened = false;
  for (int attempt = 0; attempt < kOpenAttempts && !opened; ++attempt) opened = file.reset() == 0;
  if (!opened) return;

  const uint16_t pageLines = static_cast<uint16_t>(doorState().dropFile.screenLength() - 1);
  uint16_t lines = 0;
  const DoorState& state = doorState();
  // The look at the character after each one shown tells whether the file
  // goes on and what the next one is.
  int next;
  if (file.peek(next) != 0) next = -1;
  while (next >= 0) {
    // Without the carrier the file stops quietly; the next send ends the call.
    if (carrierLost()) break;
    const auto ch = static_cast<uint8_t>(next);
    file.skipPeeked();
    if (!state.localMode) sendChar(ch);
    localPutChar(ch);
    if (file.peek(next) != 0) break;
    if (next != '\r' && next >= 0) continue;
    if (next == '\r') {
      file.skipPeeked();
      if (file.peek(next) == 0 && next == '\n') file.skipPeeked();
    }
    newLine();
    ++lines;
    if (more && lines >= pageLines) {
      if (!morePromptGoesOn()) {
        file.close();
        discardPendingKeys();
        return;
      }
      lines = 0;
    }
    if (file.peek(next) != 0) break;
  }
  file.close();
}

}  // namespace kit
