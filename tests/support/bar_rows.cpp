/*
 * Turns a marked-up string into the row a test expects, and reads the text and colours of a screen
 * row in the same 80-column form, so the two can be compared as strings.
 */
#include "bar_rows.h"

#include "pc/chips/video.h"
#include "pc/io/io.h"

namespace support {

ExpectedRow expectRow(const std::string& marked) {
  ExpectedRow row;
  bool highlighted = false;
  for (char ch : marked) {
    // Braces take no column: a{b}_ gives the text "ab " with the highlights ".hm".
    if (ch == '{' || ch == '}') {
      highlighted = ch == '{';
      continue;
    }
    const bool mark = ch == '_';
    row.text += mark ? ' ' : ch;
    row.highlights += mark ? 'm' : highlighted ? 'h' : '.';
  }
  row.text.resize(80, ' ');
  row.highlights.resize(80, '.');
  return row;
}

std::string rowText(int row) {
  std::string text;
  for (int column = 0; column < 80; ++column) text += static_cast<char>(pc::video().charAt(column, row - 1));
  return text;
}

std::string rowColours(int row) {
  std::string colours;
  for (int column = 0; column < 80; ++column) {
    uint8_t attr = pc::video().attrAt(column, row - 1);
    // A colour that fits none of the kinds becomes '?', which expectRow() does not produce, so it
    // cannot match.
    colours += attr == kBarPlain ? '.' : attr == kBarHighlight ? 'h' : (attr & 0x80) ? 'm' : '?';
  }
  return colours;
}

}  // namespace support
