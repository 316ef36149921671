// Test support: the local screen read back from video memory, and the
// clock times the door shows.
#pragma once

#include <string>

namespace support {

// Row of the local screen (1-based) as its CP437 characters, trailing
// blanks removed.
std::string screenRow(int row);

// The clock time "HH:MM:SS" right after prefix in text, or "" when text has
// no such time after prefix. Times of one day compare as these strings do.
std::string clockTimeAfter(const std::string& text, const std::string& prefix);

}  // namespace support
