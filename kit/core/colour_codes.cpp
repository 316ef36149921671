#include "kit/core/colour_codes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kit/core/door_state.h"
#include "kit/text/text_format.h"

namespace kit {
namespace {

bool isDigitUpTo(char ch, char highest) { return ch >= '0' && ch <= highest; }

constexpr uint8_t kNotHex = 16;

// 0..15 for a hexadecimal digit in either case, kNotHex for anything else.
uint8_t hexDigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return static_cast<uint8_t>(ch - '0');
  if (ch >= 'A' && ch <= 'F') return static_cast<uint8_t>(ch - 'A' + 10);
  if (ch >= 'a' && ch <= 'f') return static_cast<uint8_t>(ch - 'a' + 10);
  return kNotHex;
}

// Rebuilds the text from its front. A marker followed by an argument of
// argumentLength characters that isCode accepts is a code: it is replaced by
// sequenceOf(argument) when the caller has ANSI and removed otherwise. Any
// other marker stays as text. Codes are consumed from the front, so a
// sequence that was put in is never read again.
template <typename IsCode, typename SequenceOf>
void translateCodes(pc::Text& text, char marker, std::size_t argumentLength, IsCode isCode,
                    SequenceOf sequenceOf) {
  const bool ansi = doorState().ansiEnabled;
  const pc::Text source = text;
  std::string_view rest = source.view();
  pc::Text result;
  for (std::size_t p = rest.find(marker); p != std::string_view::npos; p = rest.find(marker)) {
    const std::string_view argument = rest.substr(p + 1, argumentLength);
    if (argument.size() == argumentLength && isCode(argument)) {
      result += rest.substr(0, p);
      if (ansi) result += sequenceOf(argument);
      rest.remove_prefix(p + 1 + argumentLength);
    } else {
      result += rest.substr(0, p + 1);
      rest.remove_prefix(p + 1);
    }
  }
  result += rest;
  text = result;
}

// An SGR opening made a whole sequence.
pc::Text finished(std::string_view opening) { return pc::Text(opening) + "m"; }

// The sequence of pipe code n (0..59); empty for the unassigned numbers.
pc::Text pipeCodeSequence(int n) {
  if (n <= 15) return finished(ansiForeground(static_cast<uint8_t>(n)));
  if (n >= 20 && n <= 35) return finished(ansiForeground(static_cast<uint8_t>(n - 20 + 128)));
  if (n >= 40 && n <= 47) return finished(ansiBackground(static_cast<uint8_t>(n - 40), false));
  if (n >= 51 && n <= 54) return doorState().hostConfig.colourSequence(n - 50);
  return {};
}

// The sequence of @X code with background row 0..9 and foreground 0..15;
// empty for 95..9F, which stand for nothing.
pc::Text atCodeSequence(uint8_t background, uint8_t foreground) {
  if (background == 9) {
    if (foreground == 0) return "\x1B[00m";
    if (foreground <= 4) return doorState().hostConfig.colourSequence(foreground);
    return {};
  }
  const char colourDigit = kAnsiColourDigits[foreground % 8];
  const char intensity = foreground >= 8 ? '1' : '0';
  pc::Text sequence;
  if (background == 0) {
    // A full reset first, so the background goes back to black.
    sequence = "\x1B[0m\x1B[";
    sequence += intensity;
    sequence += ";3";
    sequence += colourDigit;
  } else if (background == 8) {
    // Blinking on the default background; bright colours lose their
    // intensity, except dark grey.
    if (foreground == 8) return "\x1B[1;30m\x1B[5m";
    sequence = "\x1B[0;3";
    sequence += colourDigit;
    sequence += "m\x1B[5";
  } else if (foreground == 15) {
    // Bright white: bold on the default foreground.
    sequence = "\x1B[0;1;4";
    sequence += kAnsiColourDigits[background];
  } else {
    sequence = "\x1B[";
    sequence += intensity;
    sequence += ";3";
    sequence += colourDigit;
    sequence += ";4";
    sequence += kAnsiColourDigits[background];
  }
  sequence += 'm';
  return sequence;
}

}  // namespace

void translatePipeCodes(pc::Text& text) {
  translateCodes(
      text, '|', 2,
      [](std::string_view digits) { return isDigitUpTo(digits[0], '5') && isDigitUpTo(digits[1], '9'); },
      [](std::string_view digits) { return pipeCodeSequence((digits[0] - '0') * 10 + (digits[1] - '0')); });
}

void translateAtCodes(pc::Text& text) {
  translateCodes(
      text, '@', 3,
      [](std::string_view code) {
        return (code[0] == 'X' || code[0] == 'x') && isDigitUpTo(code[1], '9') &&
               hexDigitValue(code[2]) != kNotHex;
      },
      [](std::string_view code) {
        return atCodeSequence(static_cast<uint8_t>(code[1] - '0'), hexDigitValue(code[2]));
      });
}

}  // namespace kit
