// Colour codes in sent text: pipe codes ("|" and two decimal digits) and @X
// codes ("@X", a background digit and a foreground hex digit). With ANSI on
// each code becomes its ANSI sequence; with ANSI off it is removed. Text that
// only looks like a code passes unchanged.
#pragma once

#include "pc/runtime/text.h"

namespace kit {

// Replaces every pipe code |00..|59 in the text; the result is cut at 255.
void translatePipeCodes(pc::Text& text);
// Replaces every @X code @X00..@X9F (either case) in the text; the result is
// cut at 255.
void translateAtCodes(pc::Text& text);

}  // namespace kit
