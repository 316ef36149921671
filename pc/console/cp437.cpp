/*
 * Converts between code page 437 bytes and Unicode through one 256-entry table indexed by the
 * byte. toUnicode reads an entry directly, fromUnicode searches the table for the character, and
 * glyph returns UTF-8 strings that appendUtf8 encoded from the same table on first use. An entry's
 * position is its byte value, so moving one changes the result of all three lookups.
 */
#include "pc/console/cp437.h"

#include <array>

namespace pc::cp437 {
namespace {

// Sixteen glyphs a line, as the code page is drawn.
// clang-format off
constexpr std::array<char16_t, 256> kUnicode = {
    // 0x00..0x1F: the glyphs of the control range
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    // 0x20..0x7E: ASCII
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    // 0x80..0xFF: accented letters, line drawing, Greek and mathematics
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};
// clang-format on

// UTF-8 of every glyph, built once: the renderer looks one up per cell.
struct Utf8Table {
  std::array<std::string, 256> glyphs;
  Utf8Table() {
    for (int b = 0; b < 256; ++b) appendUtf8(glyphs[b], kUnicode[b]);
  }
};

// Built on the first call and kept until the program exits, so the views that glyph hands out stay
// valid.
const Utf8Table& utf8Table() {
  static const Utf8Table table;
  return table;
}

}  // namespace

char32_t toUnicode(uint8_t b) { return kUnicode[b]; }

std::optional<uint8_t> fromUnicode(char32_t c) {
  // 0x7F is excluded because its entry is the house glyph, so U+007F gives no byte.
  if (c >= 0x20 && c < 0x7F) return static_cast<uint8_t>(c);
  // For example, é (U+00E9) is found at index 0x82.
  for (int b = 0x80; b < 0x100; ++b) {
    if (kUnicode[b] == c) return static_cast<uint8_t>(b);
  }
  return std::nullopt;
}

std::string_view glyph(uint8_t b) { return utf8Table().glyphs[b]; }

// The lead byte marks the length, and each following byte carries six bits under 0x80: U+00E9
// becomes C3 A9, U+2588 becomes E2 96 88.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Table entries are char16_t and never get here; only other callers can pass characters this
    // large.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace pc::cp437
