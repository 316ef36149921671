// Colours of the local screen as the screen driver takes them: foreground
// 0..15 (above 15: blinking plus the low four bits), background 0..7 (its
// low three bits count).
#pragma once

#include <cstdint>

namespace kit {

void setLocalForeground(uint8_t colour);
void setLocalBackground(uint8_t colour);
// Changes colours to ones a monochrome screen shows: on grey (7) only
// black, blinking or not; on anything else the background becomes black
// and a dark foreground its bright form.
void forceMonochrome(uint8_t& foreground, uint8_t& background);

}  // namespace kit
