// Test support: the local screen read back from video memory.
#pragma once

#include <string>

namespace support {

// Row of the local screen (1-based) as its CP437 characters, trailing
// blanks removed.
std::string screenRow(int row);

}  // namespace support
