/*
 * Converts the pieces of a description line between text and values: surrounding blanks, numbers,
 * hex bytes and string values. What escape writes, unescape turns back into the same bytes, and
 * printing a record and parsing it again relies on that. The functions share no state, and
 * malformed input comes back as -1, a NumberParse value, or nullopt with a message.
 */
#include "tools/description_text.h"

namespace tools {

std::string_view trim(std::string_view s) {
  std::size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal or 0x hex, with an optional minus sign.
NumberParse parseNumber(std::string_view s, int64_t& value) {
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  int base = 10;
  // A bare "0x" is too short to count as a prefix, so it is read as decimal and fails at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return NumberParse::bad;
  constexpr int64_t kCeiling = int64_t{1} << 40;  // far beyond any field's width
  int64_t magnitude = 0;
  bool tooLarge = false;
  for (char c : s) {
    int digit = hexDigit(c);
    if (digit < 0 || digit >= base) return NumberParse::bad;
    magnitude = magnitude * base + digit;
    // Clamping keeps the next step within int64_t however long the text is, since 2^40 * 16 + 15
    // still fits. The loop runs on so that a later stray character is still reported as bad, not
    // as too large.
    if (magnitude > kCeiling) {
      tooLarge = true;
      magnitude = kCeiling;
    }
  }
  if (tooLarge) return NumberParse::tooLarge;
  value = negative ? -magnitude : magnitude;
  return NumberParse::ok;
}

std::string hexByte(uint8_t b) {
  char buffer[3];
  std::snprintf(buffer, sizeof buffer, "%02X", b);
  return buffer;
}

// A string value as written: quotes, when present, keep surrounding spaces;
// then the escapes.
std::optional<std::string> unescape(std::string_view value, std::string& error) {
  // The size check keeps a lone quote as text.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (i + 1 >= value.size()) {
      error = "a backslash ends the text (write \\\\ for one)";
      return std::nullopt;
    }
    char code = value[++i];
    if (code == '\\') {
      out += '\\';
    } else if (code == 'e') {
      out += '\x1B';
    } else if (code == 'x' && i + 2 < value.size() && hexDigit(value[i + 1]) >= 0 && hexDigit(value[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2]));
      i += 2;
    } else {
      error = "bad escape '\\" + std::string(1, code) + "' (use \\xNN, \\\\ or \\e)";
      return std::nullopt;
    }
  }
  return out;
}

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (b == 0x1B) {
      out += "\\e";
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\x" + hexByte(b);
    } else {
      out += c;
    }
  }
  // Quoted when reading it bare would lose or change something.
  bool quote = out.empty() || out.front() == ' ' || out.back() == ' ' || out.front() == '"';
  // One pair of quotes is enough even when the text starts with a quote, because unescape strips
  // just the outer pair.
  return quote ? '"' + out + '"' : out;
}

}  // namespace tools
