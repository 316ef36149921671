// Test support: the sysop's status bar rows read back from video memory.
#pragma once

#include <cstdint>
#include <string>

namespace support {

// Attributes of the bar in its default colours: black, and red for what
// "^" highlights, on grey.
inline constexpr uint8_t kBarPlain = 0x70;
inline constexpr uint8_t kBarHighlight = 0x74;

// A screen row as expected: its text, with "{...}" around the cells shown
// in the highlight colour and "_" for a blank in a blinking mark colour,
// padded with plain blanks to 80 cells.
struct ExpectedRow {
  std::string text;        // 80 characters
  std::string highlights;  // 80 of 'h' (highlight), 'm' (blinking) or '.'
};
ExpectedRow expectRow(const std::string& marked);

// Row (1-based) of video memory: its 80 characters, and for each cell's
// attribute 'h', '.', 'm' (any blinking colour) or '?' (anything else).
std::string rowText(int row);
std::string rowColours(int row);

}  // namespace support
