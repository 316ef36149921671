// @-macros in sent text: "@NAME@" stands for a value of the call (the
// caller's name, the board's name, counters, the date...), named without
// regard to case.
#pragma once

#include "pc/runtime/text.h"

namespace kit {

// Replaces the macros from left to right; the first "@" that does not begin
// a known macro ends the expansion, leaving the rest of the text as written.
// The result is cut at 255 characters.
void expandMacros(pc::Text& text);

}  // namespace kit
