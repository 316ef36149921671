// Text files of the run time: a channel over a DOS handle with a 128-byte
// buffer, read by lines or characters and written by strings.
//
// Every operation returns the I/O result (0, a DOS error code, or the run
// time's own: 103 not open, 104 not open for input, 105 not open for output,
// 101 disk write error); callers that want I/O checking pass it to checkIo().
// How the file is opened is the channel's open policy: the plain one opens in
// compatibility mode; a derived channel may open with sharing modes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/runtime/text.h"

namespace pc {

namespace ioerr {
inline constexpr uint16_t kWriteFault = 101;
inline constexpr uint16_t kNotOpen = 103;
inline constexpr uint16_t kNotOpenForInput = 104;
inline constexpr uint16_t kNotOpenForOutput = 105;
}  // namespace ioerr

class TextFile {
 public:
  enum class Kind { input, rewrite, append };
  static constexpr std::size_t kBufferSize = 128;
  static constexpr uint16_t kClosedHandle = 0xFFFF;

  TextFile() = default;
  explicit TextFile(std::string_view name) { assign(name); }
  virtual ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void assign(std::string_view name);  // cut to 79 characters
  const std::string& name() const { return name_; }
  bool isOpen() const { return state_ != State::closed; }
  uint16_t handle() const { return handle_; }

  uint16_t reset();
  uint16_t rewrite();
  uint16_t append();
  uint16_t close();

  // Reads up to the line end into line (at most its capacity; the rest of a
  // longer line is skipped) and moves past the line end (CR LF, CR or LF).
  // At the end of the file the line is empty.
  template <std::size_t Cap>
  uint16_t readLine(ShortString<Cap>& line) {
    std::string text;
    uint16_t result = readLineInto(text, Cap);
    line = text;
    return result;
  }
  // The next character, or nothing at the end of the file (physical end or
  // Ctrl-Z).
  uint16_t peek(int& ch);
  uint16_t readChar(char& ch);
  // After a peek() that gave a character: moves past it, as readChar would.
  void skipPeeked() { ++position_; }
  // The characters the buffer holds from the position on, up to a Ctrl-Z
  // (after a fill when all were taken); empty at the end of the file. For
  // a reader that takes the text in pieces: skip() moves past what it took
  // of them.
  uint16_t peekPiece(std::string_view& piece);
  void skip(std::size_t count) { position_ += count; }
  bool eof();

  uint16_t write(std::string_view text);
  uint16_t writeLine(std::string_view text);  // text, then CR LF
  uint16_t flush();

 protected:
  // Opens the named file for the kind and returns the handle in handle.
  virtual uint16_t openHandle(Kind kind, uint16_t& handle);

 private:
  enum class State { closed, input, output };
  uint16_t open(Kind kind);
  uint16_t readLineInto(std::string& text, std::size_t limit);
  uint16_t fill();
  uint16_t flushBuffer();

  std::string name_;
  State state_ = State::closed;
  uint16_t handle_ = kClosedHandle;
  uint8_t buffer_[kBufferSize] = {};
  std::size_t fillLevel_ = 0;
  std::size_t position_ = 0;
};

}  // namespace pc
