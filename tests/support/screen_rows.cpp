/*
 * Reads rows of the local screen from video memory and picks clock times out of text, so tests can
 * compare both as plain strings.
 */
#include "screen_rows.h"

#include <cctype>
#include <string_view>

#include "pc/chips/video.h"
#include "pc/io/io.h"

namespace support {

std::string screenRow(int row) {
  const pc::Video& video = pc::video();
  std::string text;
  for (int column = 0; column < video.columns(); ++column)
    text += static_cast<char>(video.charAt(column, row - 1));
  // On a blank row find_last_not_of gives npos; adding 1 wraps to 0 and the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string clockTimeAfter(const std::string& text, const std::string& prefix) {
  constexpr std::string_view kShape = "dd:dd:dd";
  // Only the first prefix counts, and only the shape is checked: 99:99:99 would pass.
  std::size_t at = text.find(prefix);
  if (at == std::string::npos) return "";
  std::string time = text.substr(at + prefix.size(), kShape.size());
  if (time.size() != kShape.size()) return "";
  for (std::size_t i = 0; i < kShape.size(); ++i)
    if (kShape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(time[i])) : time[i] != kShape[i])
      return "";
  return time;
}

}  // namespace support
