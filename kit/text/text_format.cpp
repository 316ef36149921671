/*
 * Builds short texts and hands them back by value: colour sequences, numbers, dates, times and
 * padded fields, with the reverse path from decimal text to a number. The number formatters print
 * into a local buffer and pass through padLeft; the date and time texts are assembled from their
 * results after a single reading of the clock. Nothing is kept between calls.
 */
#include "kit/text/text_format.h"

#include <array>
#include <cstdio>

#include "pc/chips/clock.h"
#include "pc/dos/dos.h"

namespace kit {
namespace {

// Indexed by the day of the week as DOS gives it, 0 = Sunday.
constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                        "Thursday", "Friday", "Saturday"};
// Indexed by month - 1.
constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

// The longest name DOS takes for a file look-up.
constexpr std::size_t kMaxFileName = 79;

// The text right-aligned with spaces in a field of width characters; a
// longer text stays whole.
pc::Text padLeft(std::string_view text, uint8_t width) {
  pc::Text result;
  for (std::size_t n = text.size(); n < width; ++n) result += ' ';
  result += text;
  return result;
}

// The year's last two digits, as its text without the first two characters.
pc::Text twoDigitYear(uint16_t year) {
  // 1995 leaves "95" and 2005 leaves "05", so no zero has to be added; this counts on a four-digit
  // year.
  pc::Text text = intToText(year, 0);
  text.dropFront(2);
  return text;
}

}  // namespace

pc::ShortString<20> ansiForeground(uint8_t colour) {
  pc::ShortString<20> sequence = "\x1B[";
  // Blinking comes off first, so that the brightness test sees 0..15: 143 becomes 15, then 7, and
  // gives ESC [5;1;37. Only one 8 is taken off, so the colour must be within 0..15 or 128..143 for
  // the index to end in 0..7.
  if (colour >= 128) {
    colour = static_cast<uint8_t>(colour - 128);
    sequence += "5;";
  } else {
    // The 0 resets every attribute, the background included, so a background has to follow the
    // foreground, not precede it.
    sequence += "0;";
  }
  if (colour > 7) {
    colour = static_cast<uint8_t>(colour - 8);
    sequence += "1;";
  }
  sequence += '3';
  sequence += kAnsiColourDigits[colour];
  return sequence;
}

pc::ShortString<20> ansiBackground(uint8_t colour, bool continued) {
  // Continued after ansiForeground(7), colour 1 gives ESC [0;37;44. The colour indexes the digits
  // unreduced.
  pc::ShortString<20> sequence = continued ? ";4" : "\x1B[4";
  sequence += kAnsiColourDigits[colour];
  return sequence;
}

pc::Text intToText(int32_t value, uint8_t width) {
  char digits[12];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  return padLeft(digits, width);
}

pc::Text realToText(double value, uint8_t width, uint8_t decimals) {
  // Room for the widest double in fixed notation and 255 decimals.
  char digits[640];
  std::snprintf(digits, sizeof digits, "%.*f", static_cast<int>(decimals), value);
  return padLeft(digits, width);
}

pc::Text padRight(std::string_view text, uint8_t width, char fill) {
  // Unlike padLeft this cuts as well: "abcdef" in width 4 becomes "abcd".
  pc::Text result = text.substr(0, width);
  while (result.size() < width) result += fill;
  return result;
}

pc::Text centerText(std::string_view text, uint8_t width, char fill) {
  // Testing this first also keeps the unsigned subtraction below from wrapping. Ten characters in
  // width 7 lose one on the left and two on the right.
  if (text.size() > width) return text.substr((text.size() - width) / 2, width);
  pc::Text result;
  // An odd space goes to the right: three characters in width 8 get two fills here and three from
  // padRight.
  for (std::size_t n = 0; n < (width - text.size()) / 2; ++n) result += fill;
  result += text;
  return padRight(result, width, fill);
}

pc::Text timeText(char mode) {
  const pc::DateTime now = pc::clock().now();
  pc::Text hour = intToText(now.hour, 0);
  std::string_view suffix;
  if (upperCase(mode) == 'U') {
    // Noon stays 12 and takes p.m.; 13 becomes " 1", in two columns.
    if (now.hour >= 13) hour = intToText(now.hour - 12, 2);
    suffix = now.hour >= 12 ? " p.m." : " a.m.";
  }
  pc::Text text = hour;
  text += ':';
  text += twoDigits(now.minute);
  text += ':';
  text += twoDigits(now.second);
  text += suffix;
  return text;
}

pc::Text dateText(char mode) {
  const pc::DateTime now = pc::clock().now();
  const std::string_view dayName = kDayNames[now.dayOfWeek];
  pc::Text text;
  if (upperCase(mode) == 'L') {
    text = dayName;
    text += ' ';
    text += kMonthNames[now.month - 1];
    text += ' ';
    text += intToText(now.day, 0);
    text += ", ";
    text += intToText(now.year, 0);
  } else if (mode == 'M') {
    text = dayName.substr(0, 3);
    text += ' ';
    text += intToText(now.year, 0);
    text += '-';
    text += twoDigits(now.month);
    text += '-';
    text += twoDigits(now.day);
  } else if (mode == 'U') {
    text = twoDigits(now.month);
    text += '/';
    text += twoDigits(now.day);
    text += '/';
    text += twoDigitYear(now.year);
  } else {
    text = twoDigitYear(now.year);
    text += '-';
    text += twoDigits(now.month);
    text += '-';
    text += twoDigits(now.day);
  }
  return text;
}

pc::Text twoDigits(uint16_t value) {
  pc::Text text = value < 10 ? "0" : "";
  text += intToText(value, 0);
  return text;
}

pc::Text leftChars(uint8_t count, std::string_view text) { return text.substr(0, count); }

char upperCase(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

pc::Text upperText(std::string_view text) {
  pc::Text result;
  for (char ch : text) result += upperCase(ch);
  return result;
}

std::optional<int16_t> decimalValue(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  // At most one sign is taken: a lone "-" leaves an empty text and "--5" fails the digit test, so
  // both give nothing.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // The magnitude may reach 32768 only for a negative value.
  const int32_t limit = negative ? 32768 : 32767;
  int32_t magnitude = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    magnitude = magnitude * 10 + (ch - '0');
    // Testing after each digit keeps the magnitude at or below 327689, so a long run of digits
    // cannot overflow it. "32768" fails here on its last digit, while "-32768" passes.
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int16_t>(negative ? -magnitude : magnitude);
}

int16_t textToInt(std::string_view text) { return decimalValue(text).value_or(0); }

bool fileExists(std::string_view name) {
  const pc::DosResult<uint8_t> found = pc::dos().getAttributes(name.substr(0, kMaxFileName));
  // Only two attribute bits are tested, so hidden and read-only files count; a look-up that fails
  // for whatever reason counts as no file.
  return found.ok() && (found.value & (pc::attr::kDirectory | pc::attr::kVolume)) == 0;
}

}  // namespace kit
