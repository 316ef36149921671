// The text cursor's shape and its absolute position, through the video BIOS.
#pragma once

#include <cstdint>

namespace kit {

// 'B' block, 'H' half block, 'U' underline, 'N' hidden (either case); any
// other letter does nothing. Visible shapes are remembered for restoreCursor.
void setCursorShape(char mode);
void hideCursor();
void restoreCursor();
// Cursor to an absolute screen position (1-based), on page 0.
void biosGotoXY(uint8_t column, uint8_t row);
// Start-up state: the remembered shape is 'U'.
void initCursorShape();

}  // namespace kit
