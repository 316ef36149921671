// The local screen as plain text, for the final screen, screen dumps and
// tests.
#pragma once

#include <string>

namespace pc {

class Video;

// The screen as UTF-8 text, one line per row, trailing blanks removed.
std::string screenText(const Video& video);

}  // namespace pc
