// The sysop's status bar: two lines at the top of the local screen, above
// the text window in which the caller's output runs. Nothing of it goes to
// the caller.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

// The local cursor (window-relative) and text attribute, kept around every
// drawing in the bar rows.
void saveCursorState();
void restoreCursorState();

// Draws the two bar lines, each "^" switching between the bar's text and
// highlight colours; makes room for the bar when it was not shown.
void drawBar(std::string_view line1, std::string_view line2);
// Gives rows 1 and 2 back to the text window.
void removeBar();
// Writes one text at a place (column 1..80, row 1..2) in the bar rows,
// with the colours a monochrome screen can show; elsewhere nothing.
void drawBarField(uint8_t foreground, uint8_t background, uint8_t column, uint8_t row, std::string_view text);

}  // namespace kit
