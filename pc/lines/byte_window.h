// A window into a line's buffer that the UART reaches without a call into
// the line. For output: room that the transmitter fills a byte at a time;
// bytes put at next are the line's queued output at once, and the line keeps
// end up to date (next == end while the line has no such room or wants each
// byte itself). For input: the bytes [next, end) the line holds, which the
// receiver takes by moving next on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

struct ByteWindow {
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;

  bool hasRoom() const { return next != end; }
  std::size_t size() const { return static_cast<std::size_t>(end - next); }
  void put(uint8_t byte) { *next++ = byte; }
};

}  // namespace pc
