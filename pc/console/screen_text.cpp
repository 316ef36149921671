/*
 * Builds the screen's text row by row, trimming each row before the next begins.
 */
#include "pc/console/screen_text.h"

#include "pc/console/cp437.h"
#include "pc/chips/video.h"

namespace pc {

std::string screenText(const Video& video) {
  std::string text;
  for (int row = 0; row < video.rows(); ++row) {
    if (row > 0) text += '\n';
    std::size_t lineStart = text.size();
    for (int column = 0; column < video.columns(); ++column) {
      text += cp437::glyph(video.charAt(column, row));
    }
    std::size_t end = text.find_last_not_of(' ');
    // For a blank row the search finds nothing or the previous row's break; stopping at lineStart
    // keeps that break.
    text.resize(end == std::string::npos || end < lineStart ? lineStart : end + 1);
  }
  return text;
}

}  // namespace pc
