// Redirection of a child's standard streams, peeled off its command tail.
#pragma once

#include <array>
#include <cstddef>

#include "pc/runtime/text.h"

namespace kit {

// The files for standard input, output and error; empty for a stream that
// keeps the door's. A name that starts with ">" is appended to.
using RedirectionNames = std::array<pc::Text, 3>;

// Reads "<", ">", ">>", ">&" and ">&>" with their file names from start on
// and cuts the tail just before start. False (tail unchanged) for a sign
// without a name or a stream given twice.
bool parseRedirection(pc::Text& tail, std::size_t start, RedirectionNames& names);

}  // namespace kit
