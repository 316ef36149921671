// Code page 437, the PC's character set, and its way to UTF-8.
//
// Video memory and the kit's texts hold CP437 bytes; the sysop's terminal
// speaks UTF-8. Every byte has a glyph, the control range included (0x01 is
// a smiling face, 0x18 an up arrow), because the screen shows them so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc::cp437 {

// The character the screen shows for byte b; 0 shows as a blank.
char32_t toUnicode(uint8_t b);
// The byte whose glyph is c, if any: ASCII as itself, then the rest of the
// table (control-range glyphs are not typed, so they are not looked up).
std::optional<uint8_t> fromUnicode(char32_t c);

// UTF-8 of the glyph of byte b.
std::string_view glyph(uint8_t b);
void appendUtf8(std::string& out, char32_t c);

}  // namespace pc::cp437
