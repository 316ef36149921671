// Standard input and output as the line (stdio_line.cpp says how).
#pragma once

#include <memory>
#include <string>

#include "pc/lines/line.h"

namespace pc {

// nullptr with a message when the standard descriptors cannot serve.
std::unique_ptr<Line> makeStdioLine(std::string& error);

}  // namespace pc
