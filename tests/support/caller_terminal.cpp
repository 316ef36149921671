#include "caller_terminal.h"

#include <vterm.h>

#include "pc/cp437.h"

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
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x80)
      utf8 += pc::cp437::glyph(byte);
    else
      utf8 += c;
  }
  vterm_input_write(vt_, utf8.data(), utf8.size());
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
      if (cell.width == 2) ++column;
    }
    std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos || end < lineStart ? lineStart : end + 1);
  }
  return text;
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
