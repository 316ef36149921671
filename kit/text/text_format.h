// The kit's text and file helpers (kit/text/), which need nothing of the
// kit above them.
//
// Colour sequences, number, date and time texts, padding and the other small
// text helpers the whole kit shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/runtime/text.h"

namespace kit {

// ANSI colour digit of each PC colour 0..7.
inline constexpr char kAnsiColourDigits[9] = "04261537";

// Opening of an SGR sequence for a foreground 0..15 (128..143 blinking),
// without the final "m": 7 gives ESC [0;37, 129 gives ESC [5;34.
pc::ShortString<20> ansiForeground(uint8_t colour);
// Background 0..7: ";4d" when continued, else ESC [4d; without "m".
pc::ShortString<20> ansiBackground(uint8_t colour, bool continued);

pc::Text intToText(int32_t value, uint8_t width);
pc::Text realToText(double value, uint8_t width, uint8_t decimals);
pc::Text padRight(std::string_view text, uint8_t width, char fill);
pc::Text centerText(std::string_view text, uint8_t width, char fill);
// The clock's time: mode 'U' 12-hour, anything else 24-hour.
pc::Text timeText(char mode);
// The clock's date: 'L' long, 'M' "Tue 1995-03-07", 'U' "03/07/95", else "95-03-07".
pc::Text dateText(char mode);
pc::Text twoDigits(uint16_t value);
pc::Text leftChars(uint8_t count, std::string_view text);
// The letter a..z made upper case; other bytes unchanged.
char upperCase(char ch);
pc::Text upperText(std::string_view text);
// Signed 16-bit decimal with an optional "+" or "-"; nothing for an empty
// or malformed text (a space, a stray character, overflow).
std::optional<int16_t> decimalValue(std::string_view text);
// Signed 16-bit decimal; 0 for an empty or malformed text.
int16_t textToInt(std::string_view text);
// True when the name (cut to 79 characters) is an existing file, not a
// directory or volume label.
bool fileExists(std::string_view name);

}  // namespace kit
