/*
 * Feeds the door's output to a libvterm screen and reads the result back. Bytes go in through
 * receive(), which turns CP437 into UTF-8 and hands it to receiveUtf8(); the other methods only
 * query the screen. Characters and colours are translated back to the PC's on the way out.
 */
#include "caller_terminal.h"

#include <vterm.h>

#include "pc/console/cp437.h"

namespace support {
namespace {
constexpr int kRows = 25;
constexpr int kColumns = 80;
}  // namespace

CallerTerminal::CallerTerminal() : vt_(vterm_new(kRows, kColumns)) {
  vterm_set_utf8(vt_, 1);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen, 1);
}

CallerTerminal::~CallerTerminal() { vterm_free(vt_); }

void CallerTerminal::receive(std::string_view bytes) {
  // A caller's terminal shows the upper half of the character set as the
  // PC's glyphs; libvterm takes them as UTF-8.
  std::string utf8;
  // The cast matters: where char is signed, a byte from 0x80 up would be negative and fail the
  // comparison. Lower bytes, the escape sequences among them, pass unchanged.
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x80)
      utf8 += pc::cp437::glyph(byte);
    else
      utf8 += c;
  }
  receiveUtf8(utf8);
}

void CallerTerminal::receiveUtf8(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string CallerTerminal::screen() const {
  const VTermScreen* screen = vterm_obtain_screen(vt_);
  std::string text;
  for (int row = 0; row < kRows; ++row) {
    if (row > 0) text += '\n';
    std::size_t lineStart = text.size();
    for (int column = 0; column < kColumns; ++column) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      char32_t ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
      pc::cp437::appendUtf8(text, ch);
      // A double-width glyph covers two columns, so its second cell is skipped.
      if (cell.width == 2) ++column;
    }
    std::size_t end = text.find_last_not_of(' ');
    // The search may run back past a blank row into the one before; lineStart keeps that row's
    // text and its line break.
    text.resize(end == std::string::npos || end < lineStart ? lineStart : end + 1);
  }
  return text;
}

namespace {
VTermScreenCell cellAt(VTerm* vt, int column, int row) {
  VTermScreenCell cell;
  vterm_screen_get_cell(vterm_obtain_screen(vt), VTermPos{row, column}, &cell);
  return cell;
}

// The PC colour of an ANSI colour index 0..7.
uint8_t pcColour(uint8_t index) {
  // ANSI has red in bit 0 and blue in bit 2, the PC the other way round: red 1 becomes 4, yellow 3
  // becomes 6.
  constexpr uint8_t kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPcOfAnsi[index & 7];
}
}  // namespace

uint8_t CallerTerminal::characterAt(int column, int row) const {
  VTermScreenCell cell = cellAt(vt_, column, row);
  if (cell.chars[0] == 0) return ' ';
  return pc::cp437::fromUnicode(static_cast<char32_t>(cell.chars[0])).value_or('?');
}

uint8_t CallerTerminal::attributeAt(int column, int row) const {
  VTermScreenCell cell = cellAt(vt_, column, row);
  // Grey on black stands for default colours and for any that are not palette indexes. Bold yellow
  // on blue comes out as 6 + 8 over 1, which is 0x1E, or 0x9E when blinking.
  uint8_t foreground = 7, background = 0;
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
    foreground = pcColour(cell.fg.indexed.idx);
    if (cell.fg.indexed.idx >= 8) foreground |= 8;
  }
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
    background = pcColour(cell.bg.indexed.idx);
  if (cell.attrs.bold) foreground |= 8;
  return static_cast<uint8_t>(foreground | (background << 4) | (cell.attrs.blink ? 0x80 : 0));
}

int CallerTerminal::cursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int CallerTerminal::cursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

}  // namespace support
