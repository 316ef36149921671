/*
 * Reads a file name from the sysop in the two bar rows while the call's own screen waits. The
 * cursor state is saved after the bar is drawn and restored before the status page returns, so
 * output continues where it stood.
 */
#include "kit/console/prompt.h"

#include <cstdint>
#include <string>

#include "kit/console/local_colours.h"
#include "kit/console/status_bar.h"
#include "kit/console/status_pages.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/screen/cursor.h"
#include "kit/text/text_format.h"
#include "pc/runtime/crt.h"

namespace kit {
namespace {

constexpr char kFieldDot = '\xFA';
constexpr uint8_t kFirstNameByte = 32;
constexpr uint8_t kLastNameByte = 154;
constexpr char kBackspace = 8;
constexpr char kEnter = 13;
constexpr char kEscape = 27;

}  // namespace

pc::ShortString<79> promptFileName(std::string_view prompt) {
  const DoorState& state = doorState();
  pc::Text line1 = " ";
  line1 += centerText(prompt, 80, '\xC4');
  pc::Text line2 = " [^";
  line2 += std::string(kPromptFieldWidth, kFieldDot);
  line2 += "^]";
  drawBar(line1, line2);

  saveCursorState();
  setLocalForeground(state.barHighlightColour);
  setLocalBackground(state.barBackColour);
  // Column 3 is the first dot, after the blank and the bracket.
  biosGotoXY(3, 2);
  // Straight from the keyboard: an extended key is a 0, which is ignored,
  // then its scan code, which is taken as any byte is.
  pc::ShortString<79> name;
  for (char ch = waitSysopByte(); ch != kEnter; ch = waitSysopByte()) {
    if (ch == kEscape) {
      name.clear();
      break;
    }
    if (ch == kBackspace) {
      if (name.empty()) continue;
      name.truncate(name.size() - 1);
      // Steps back, puts the field's dot over the character and steps back again.
      pc::crt().write("\b\xFA\b");
      continue;
    }
    const auto byte = static_cast<uint8_t>(ch);
    // Other bytes, and those past the field's 76 places, are dropped without echo, so name and
    // screen stay alike.
    if (byte >= kFirstNameByte && byte <= kLastNameByte && name.size() < kPromptFieldWidth) {
      name += ch;
      pc::crt().write(ch);
    }
  }
  restoreCursorState();
  showStatusPage(state.barPage);
  return name;
}

}  // namespace kit
