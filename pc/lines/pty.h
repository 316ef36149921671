// A new pseudo-terminal as the line (pty.cpp says how).
#pragma once

#include <memory>
#include <string>

#include "pc/lines/line.h"

namespace pc {

// A new pseudo-terminal whose slave the caller opens; link, when not empty,
// becomes a symbolic link to the slave for the line's life. nullptr with a
// message when it cannot be made.
std::unique_ptr<Line> makePtyLine(const std::string& link, std::string& error);

}  // namespace pc
