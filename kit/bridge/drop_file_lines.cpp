/*
 * Splits a text drop file into line spans and turns single lines into checked values.
 * DropFileLines only remembers offsets into the caller's text, so that text must outlive it and
 * the views taken from it. In FieldReader, number and leadingNumber share numberIn, and a problem
 * goes through fail, which keeps the first one; a format's reader can therefore run through its
 * fields and test ok() at the end.
 */
#include "kit/bridge/drop_file_lines.h"

#include <cctype>

namespace kit::bridge {
namespace {

constexpr char kDosEndOfFile = '\x1A';
// Enough of a value to recognise it; a drop file's lines are short.
constexpr std::size_t kQuotedLimit = 40;
// More digits than any field's range: the value is out of it, and the
// arithmetic below stays far from overflow.
constexpr std::size_t kMostDigits = 12;

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string range(int64_t low, int64_t high) { return std::to_string(low) + " to " + std::to_string(high); }

}  // namespace

// A line end closes a line rather than opening another, so a final LF adds no empty line. For
// "12\r\n\r\n7" the spans are {0,2}, {4,0} and {6,1}. As text_ is a prefix of the file, the
// offsets hold for the whole file too, which updatedDropFile relies on.
DropFileLines::DropFileLines(std::string_view text) : text_(text.substr(0, text.find(kDosEndOfFile))) {
  std::size_t start = 0;
  while (start < text_.size()) {
    std::size_t end = text_.find('\n', start);
    if (end == std::string_view::npos) end = text_.size();
    std::size_t length = end - start;
    if (length > 0 && text_[start + length - 1] == '\r') --length;
    lines_.push_back({start, length});
    start = end + 1;
  }
}

std::string_view DropFileLines::raw(std::size_t n) const {
  if (n == 0 || n > lines_.size()) return {};
  return text_.substr(lines_[n - 1].offset, lines_[n - 1].length);
}

bool FieldReader::require(std::size_t count) {
  if (!ok()) return false;
  if (lines_.count() >= count) return true;
  fail(lines_.count() + 1, "missing: the file ends after " + std::to_string(lines_.count()) +
                               " lines, and has " + std::to_string(count));
  return false;
}

std::string_view FieldReader::text(std::size_t n) const { return trimmed(lines_.raw(n)); }

// An empty message means no fault, so message must not be empty, or ok() would stay true.
void FieldReader::fail(std::size_t n, std::string message) {
  if (!ok()) return;
  fault_.line = n;
  fault_.message = std::move(message);
}

std::string_view FieldReader::nonEmpty(std::size_t n, std::string_view what) {
  std::string_view value = text(n);
  if (value.empty()) fail(n, std::string(what) + " is empty");
  return value;
}

// Returns low on a failure, now or earlier, so a result counts only once ok() is tested. A lone
// "-", a "+" sign or more than 12 digits is refused; "-15" is built up as 15 and negated before
// the range test.
int64_t FieldReader::numberIn(std::size_t n, std::string_view digits, std::string_view what, int64_t low,
                              int64_t high) {
  if (!ok()) return low;
  bool negative = !digits.empty() && digits.front() == '-';
  std::string_view magnitude = negative ? digits.substr(1) : digits;
  bool wellFormed = !magnitude.empty() && magnitude.size() <= kMostDigits;
  int64_t value = 0;
  for (std::size_t i = 0; wellFormed && i < magnitude.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(magnitude[i]))) wellFormed = false;
    value = value * 10 + (magnitude[i] - '0');
  }
  if (negative) value = -value;
  if (digits.empty()) {
    fail(n, std::string(what) + " is empty");
  } else if (!wellFormed || value < low || value > high) {
    fail(n, std::string(what) + " must be a number from " + range(low, high) + ", not \"" +
                quotedForMessage(digits) + "\"");
  } else {
    return value;
  }
  return low;
}

int64_t FieldReader::number(std::size_t n, std::string_view what, int64_t low, int64_t high) {
  return numberIn(n, text(n), what, low, high);
}

int64_t FieldReader::leadingNumber(std::size_t n, std::string_view what, int64_t low, int64_t high) {
  std::string_view line = text(n);
  return numberIn(n, line.substr(0, line.find_first_of(" ,")), what, low, high);
}

// "com3:" loses its colon and gives 3, while "COM9" is a fault. The 0 returned then is also what
// COM0 gives; only ok() tells them apart.
uint8_t FieldReader::comPort(std::size_t n) {
  std::string_view line = text(n);
  std::string_view port = line;
  if (!port.empty() && port.back() == ':') port.remove_suffix(1);
  bool named = port.size() == 4 && std::toupper(static_cast<unsigned char>(port[0])) == 'C' &&
               std::toupper(static_cast<unsigned char>(port[1])) == 'O' &&
               std::toupper(static_cast<unsigned char>(port[2])) == 'M' && port[3] >= '0' && port[3] <= '8';
  if (named) return static_cast<uint8_t>(port[3] - '0');
  fail(n, "the port must be COM0 (a local call) to COM8, not \"" + quotedForMessage(line) + "\"");
  return 0;
}

std::string quotedForMessage(std::string_view text) {
  std::string quoted;
  for (char c : text.substr(0, kQuotedLimit)) quoted += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  if (text.size() > kQuotedLimit) quoted += "...";
  return quoted;
}

}  // namespace kit::bridge
