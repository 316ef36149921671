#include "kit/core/display_file.h"

#include <algorithm>
#include <array>
#include <span>

#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/screen/ansi_terminal.h"
#include "kit/text/shared_files.h"
#include "kit/text/text_format.h"

namespace kit {
namespace {

constexpr int kOpenAttempts = 101;
// A line goes to the caller in runs of this size at most: one check of the
// carrier and one wait for room each. Lines of a screen, its colour
// sequences included, are shorter.
constexpr std::size_t kRunLimit = 256;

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

// Takes the line's characters from the file into run: from where the file
// stands up to the CR that ends the line, the end of the file or the end
// of run. A line's first character is taken whatever it is, so that a CR
// right after a line end is an ordinary character. The count taken.
std::size_t takeRun(SharedTextFile& file, bool lineStarted, std::span<char> run) {
  std::size_t taken = 0;
  std::string_view piece;
  while (taken < run.size() && file.peekPiece(piece) == 0 && !piece.empty()) {
    const std::size_t from = lineStarted || taken != 0 ? 0 : 1;
    const std::string_view part = piece.substr(0, std::min(piece.find('\r', from), run.size() - taken));
    part.copy(run.data() + taken, part.size());
    taken += part.size();
    file.skip(part.size());
    if (part.size() < piece.size()) break;
  }
  return taken;
}

// Past the CR that ends a line and a line feed right after it.
void skipLineEnd(SharedTextFile& file) {
  file.skip(1);
  std::string_view piece;
  if (file.peekPiece(piece) == 0 && !piece.empty() && piece.front() == '\n') file.skip(1);
}

// The file's bytes to the caller and the local screen, untranslated.
void sendAsItIs(std::string_view bytes) {
  if (!doorState().localMode) sendBytes(bytes);
  localWrite(bytes);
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
  std::array<char, kRunLimit> run;
  bool inLine = false;  // the line's first character was sent, its end not yet
  std::string_view piece;
  while (file.peekPiece(piece) == 0) {
    const bool fileEnds = piece.empty();
    if (fileEnds && !inLine) break;
    if (inLine && (fileEnds || piece.front() == '\r')) {
      if (!fileEnds) skipLineEnd(file);
      newLine();
      inLine = false;
      ++lines;
      if (more && lines >= pageLines) {
        if (!morePromptGoesOn()) {
          file.close();
          discardPendingKeys();
          return;
        }
        lines = 0;
      }
      continue;
    }
    // Without the carrier the file stops quietly; the next send ends the call.
    if (carrierLost()) break;
    sendAsItIs(std::string_view(run.data(), takeRun(file, inLine, run)));
    inLine = true;
  }
  file.close();
}

}  // namespace kit
