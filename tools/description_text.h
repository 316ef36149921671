// The text of host-file descriptions: numbers, bytes in hex, and string
// values with their quotes and escapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

// Without the blanks and tabs around it.
std::string_view trim(std::string_view s);
// A hexadecimal digit's value; -1 for any other character.
int hexDigit(char c);

enum class NumberParse { ok, bad, tooLarge };
// Decimal or 0x hex, with an optional minus sign.
NumberParse parseNumber(std::string_view s, int64_t& value);
// Two hexadecimal digits.
std::string hexByte(uint8_t b);
// A string value as written: quotes, when present, keep surrounding spaces;
// then the escapes. Nothing, with a message, when it is malformed.
std::optional<std::string> unescape(std::string_view value, std::string& error);
// A string as a description writes it, with its escapes (and quotes where
// spaces around it need them).
std::string escape(std::string_view text);

}  // namespace tools
