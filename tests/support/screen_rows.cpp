#include "screen_rows.h"

#include "pc/machine.h"
#include "pc/chips/video.h"

namespace support {

std::string screenRow(int row) {
  const pc::Video& video = pc::video();
  std::string text;
  for (int column = 0; column < video.columns(); ++column)
    text += static_cast<char>(video.charAt(column, row - 1));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace support
