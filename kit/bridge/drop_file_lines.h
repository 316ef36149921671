// The lines of a BBS's text drop file, and reading its fields: numbers in
// a range, texts, and the fault that names the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit::bridge {

// What is wrong with a drop file, and on which line (1-based; 0 for the
// file as a whole).
struct DropFileFault {
  std::size_t line = 0;
  std::string message;
};

class DropFileLines {
 public:
  // Lines end with LF or CR LF; a last line may lack its end; a DOS end-of-
  // file mark (Ctrl-Z) ends the text.
  explicit DropFileLines(std::string_view text);

  std::size_t count() const { return lines_.size(); }
  // Line n (1-based) without its end; empty past the last line.
  std::string_view raw(std::size_t n) const;
  // Where line n's text starts in the file and how long it is.
  std::size_t offset(std::size_t n) const { return lines_[n - 1].offset; }
  std::size_t length(std::size_t n) const { return lines_[n - 1].length; }

 private:
  struct Span {
    std::size_t offset, length;
  };
  std::string_view text_;
  std::vector<Span> lines_;
};

// Reads fields off the lines; the first failure is kept in fault, and every
// read after it fails too, so a reader checks once at its end.
class FieldReader {
 public:
  FieldReader(const DropFileLines& lines, DropFileFault& fault) : lines_(lines), fault_(fault) {}

  // The file has at least this many lines.
  bool require(std::size_t count);
  // Line n without blanks around it.
  std::string_view text(std::size_t n) const;
  // Line n as a whole number from low to high; what names the field in
  // the message.
  int64_t number(std::size_t n, std::string_view what, int64_t low, int64_t high);
  // The number that starts line n (followed by a blank or a comma), as in
  // "2400 BAUD,N,8,1".
  int64_t leadingNumber(std::size_t n, std::string_view what, int64_t low, int64_t high);
  // A serial port "COMn" (an optional ":" after it), n from 0 to 8.
  uint8_t comPort(std::size_t n);
  // The fields every format has, in the ranges of the kit's record.
  uint16_t securityLevel(std::size_t n) {
    return static_cast<uint16_t>(number(n, "the security level", 0, UINT16_MAX));
  }
  int16_t minutesLeft(std::size_t n) {
    return static_cast<int16_t>(number(n, "the minutes left", INT16_MIN, INT16_MAX));
  }
  uint8_t node(std::size_t n) { return static_cast<uint8_t>(number(n, "the node number", 0, UINT8_MAX)); }
  int32_t rate(std::size_t n, std::string_view what) {
    return static_cast<int32_t>(number(n, what, 0, INT32_MAX));
  }
  // Line n is not empty.
  std::string_view nonEmpty(std::size_t n, std::string_view what);
  void fail(std::size_t n, std::string message);
  bool ok() const { return fault_.message.empty(); }

 private:
  int64_t numberIn(std::size_t n, std::string_view digits, std::string_view what, int64_t low, int64_t high);

  const DropFileLines& lines_;
  DropFileFault& fault_;
};

// The text as the sysop should read it in a message: cut to a few dozen
// characters, anything unprintable as "?".
std::string quotedForMessage(std::string_view text);

}  // namespace kit::bridge
