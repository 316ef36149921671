// The local screen's height: 25 lines, or the tall mode with the 8x8 font
// (43 lines on an EGA, 50 on a VGA) where the adapter has one.
#pragma once

namespace kit {

// Switches between 25 lines and the tall mode; on an adapter without the
// tall mode, sets 25 lines again. The screen is cleared; the bar, when
// shown, is drawn again above the window.
void toggleScreenLines();

}  // namespace kit
