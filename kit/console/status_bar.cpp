#include "kit/console/status_bar.h"

#include <algorithm>

#include "kit/console/local_colours.h"
#include "kit/core/door_state.h"
#include "kit/screen/cursor.h"
#include "pc/runtime/crt.h"

namespace kit {
namespace {

constexpr uint8_t kScreenColumns = 80;
// Rows the bar takes from the top of the screen.
constexpr int kBarRows = 2;
// The "^" in bar texts: switches colour, never shown.
constexpr char kColourSwitch = '^';

int savedCursorColumn = 1;
int savedCursorRow = 1;
uint8_t savedAttribute = 0x07;

// One bar line at the cursor, to the right edge of the screen. A line
// cannot run on into the row below: what reaches the last column is cut
// there, and the row is then full, so nothing is left to clear.
void drawBarLine(std::string_view text) {
  DoorState& state = doorState();
  pc::Crt& crt = pc::crt();
  int shown = 0;
  for (char ch : text) {
    if (ch == kColourSwitch) {
      state.barHighlightOn = !state.barHighlightOn;
      setLocalForeground(state.barHighlightOn ? state.barHighlightColour : state.barTextColour);
      continue;
    }
    if (shown == kScreenColumns) break;
    crt.write(ch);
    ++shown;
  }
  if (shown < kScreenColumns) crt.clrEol();
}

}  // namespace

void saveCursorState() {
  const pc::Crt& crt = pc::crt();
  savedCursorColumn = crt.whereX();
  savedCursorRow = crt.whereY();
  savedAttribute = crt.textAttr;
}

void restoreCursorState() {
  pc::Crt& crt = pc::crt();
  crt.gotoXY(savedCursorColumn, savedCursorRow);
  crt.textAttr = savedAttribute;
}

void drawBar(std::string_view line1, std::string_view line2) {
  DoorState& state = doorState();
  pc::Crt& crt = pc::crt();
  saveCursorState();
  hideCursor();
  setLocalForeground(state.barTextColour);
  setLocalBackground(state.barBackColour);
  biosGotoXY(1, 1);
  drawBarLine(line1);
  biosGotoXY(1, 2);
  drawBarLine(line2);
  if (!state.barVisible) {
    crt.window(1, 1 + kBarRows, kScreenColumns, crt.windowBottom());
    // The cursor stays on its screen row; one that stood in the bar rows
    // goes to the window's first row.
    savedCursorRow = std::max(1, savedCursorRow - kBarRows);
    state.barVisible = true;
  }
  restoreCursorState();
  restoreCursor();
}

void removeBar() {
  DoorState& state = doorState();
  if (!state.barVisible) return;
  pc::Crt& crt = pc::crt();
  saveCursorState();
  hideCursor();
  crt.window(1, 1, kScreenColumns, crt.windowBottom());
  for (int row = 1; row <= kBarRows; ++row) {
    crt.gotoXY(1, row);
    crt.clrEol();
  }
  savedCursorRow += kBarRows;
  state.barVisible = false;
  restoreCursorState();
  restoreCursor();
}

void drawBarField(uint8_t foreground, uint8_t background, uint8_t column, uint8_t row,
                  std::string_view text) {
  if (row < 1 || row > kBarRows || column < 1 || column > kScreenColumns) return;
  if (doorState().monochrome) forceMonochrome(foreground, background);
  saveCursorState();
  hideCursor();
  setLocalForeground(foreground);
  setLocalBackground(background);
  biosGotoXY(column, row);
  pc::crt().write(text);
  restoreCursorState();
  restoreCursor();
}

}  // namespace kit
