/*
 * Buffers text between its callers and a DOS handle, one buffer serving whichever direction state_
 * names. For input, position_ runs up to fillLevel_, and the reading calls go through peek(),
 * which refills the buffer and recognises the end. For output, fillLevel_ counts the bytes waiting
 * until flushBuffer() hands them to DOS, when room runs out, on flush() or on close().
 */
#include "pc/runtime/textfile.h"

#include "pc/dos/dos.h"

namespace pc {
namespace {
constexpr char kCtrlZ = 26;
}

TextFile::~TextFile() {
  if (isOpen()) close();
}

void TextFile::assign(std::string_view name) {
  if (isOpen()) close();
  name_ = std::string(name.substr(0, 79));
}

uint16_t TextFile::openHandle(Kind kind, uint16_t& handle) {
  DosResult<uint16_t> opened;
  switch (kind) {
    case Kind::input: opened = dos().open(name_, openmode::kRead); break;
    case Kind::rewrite: opened = dos().create(name_, 0); break;
    case Kind::append:
      opened = dos().open(name_, openmode::kWrite);
      if (opened.ok()) {
        auto end = dos().seek(opened.value, 0, 2);
        if (!end.ok()) {
          // The error leaves before handle is set, so the caller could not close what was opened
          // here.
          dos().close(opened.value);
          return end.error;
        }
      }
      break;
  }
  handle = opened.value;
  return opened.error;
}

uint16_t TextFile::open(Kind kind) {
  if (isOpen()) close();
  uint16_t error = openHandle(kind, handle_);
  if (error != 0) {
    // openHandle() may have stored a value from the failed open; the marker keeps handle() in step
    // with the closed state.
    handle_ = kClosedHandle;
    return error;
  }
  state_ = kind == Kind::input ? State::input : State::output;
  fillLevel_ = position_ = 0;
  return 0;
}

uint16_t TextFile::reset() { return open(Kind::input); }
uint16_t TextFile::rewrite() { return open(Kind::rewrite); }
uint16_t TextFile::append() { return open(Kind::append); }

uint16_t TextFile::close() {
  if (!isOpen()) return ioerr::kNotOpen;
  uint16_t result = state_ == State::output ? flushBuffer() : 0;
  // The handle is released even when the last flush failed; the flush's error then takes
  // precedence over that of the close.
  uint16_t closed = dos().close(handle_);
  state_ = State::closed;
  handle_ = kClosedHandle;
  return result != 0 ? result : closed;
}

uint16_t TextFile::fill() {
  auto read = dos().read(handle_, buffer_, kBufferSize);
  if (!read.ok()) return read.error;
  fillLevel_ = read.value;
  position_ = 0;
  return 0;
}

uint16_t TextFile::peek(int& ch) {
  ch = -1;
  if (state_ != State::input) return state_ == State::closed ? ioerr::kNotOpen : ioerr::kNotOpenForInput;
  if (position_ >= fillLevel_) {
    if (uint16_t error = fill(); error != 0) return error;
  }
  // The end counts as success with ch at -1. A Ctrl-Z is not stepped over, so later reads stop at
  // it again.
  if (position_ < fillLevel_ && buffer_[position_] != kCtrlZ) ch = buffer_[position_];
  return 0;
}

uint16_t TextFile::peekPiece(std::string_view& piece) {
  piece = {};
  int next;
  if (uint16_t error = peek(next); error != 0 || next < 0) return error;
  piece = std::string_view(reinterpret_cast<const char*>(buffer_ + position_), fillLevel_ - position_);
  piece = piece.substr(0, piece.find(kCtrlZ));
  return 0;
}

uint16_t TextFile::readChar(char& ch) {
  int next;
  if (uint16_t error = peek(next); error != 0) return error;
  if (next < 0) {
    ch = kCtrlZ;  // reading past the end gives Ctrl-Z, as DOS text files do
    return 0;
  }
  ch = static_cast<char>(next);
  ++position_;
  return 0;
}

bool TextFile::eof() {
  int next;
  return peek(next) != 0 || next < 0;
}

uint16_t TextFile::readLineInto(std::string& text, std::size_t limit) {
  text.clear();
  int next;
  for (;;) {
    if (uint16_t error = peek(next); error != 0) return error;
    if (next < 0) return 0;
    ++position_;
    if (next == '\r' || next == '\n') break;
    if (text.size() < limit) text += static_cast<char>(next);
  }
  if (next == '\r') {
    // The LF may be the first byte of the next buffer, hence a peek() that can refill; another
    // character after a lone CR stays for the next read.
    if (uint16_t error = peek(next); error != 0) return error;
    if (next == '\n') ++position_;
  }
  return 0;
}

uint16_t TextFile::write(std::string_view text) {
  if (state_ != State::output) return state_ == State::closed ? ioerr::kNotOpen : ioerr::kNotOpenForOutput;
  for (char c : text) {
    // Flushed when a further byte needs room, so exactly 128 bytes stay buffered until the next
    // write, flush or close.
    if (fillLevel_ == kBufferSize) {
      if (uint16_t error = flushBuffer(); error != 0) return error;
    }
    buffer_[fillLevel_++] = static_cast<uint8_t>(c);
  }
  return 0;
}

uint16_t TextFile::writeLine(std::string_view text) {
  if (uint16_t error = write(text); error != 0) return error;
  return write("\r\n");
}

uint16_t TextFile::flush() {
  if (state_ != State::output) return state_ == State::closed ? ioerr::kNotOpen : ioerr::kNotOpenForOutput;
  return flushBuffer();
}

uint16_t TextFile::flushBuffer() {
  if (fillLevel_ == 0) return 0;
  auto written = dos().write(handle_, buffer_, static_cast<uint16_t>(fillLevel_));
  std::size_t wanted = fillLevel_;
  // Emptied before the result is looked at: bytes of a failed write are dropped and not sent again
  // by close().
  fillLevel_ = 0;
  if (!written.ok()) return written.error;
  return written.value < wanted ? ioerr::kWriteFault : 0;  // the disk is full
}

}  // namespace pc
