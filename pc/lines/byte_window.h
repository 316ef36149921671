// Room in a line's output buffer that the UART's transmitter fills
// straight, a byte at a time, without a call into the line: bytes put at
// next are the line's queued output at once. The line keeps end up to date
// (next == end while the line has no such room or wants each byte itself).
#pragma once

#include <cstdint>

namespace pc {

struct ByteWindow {
  uint8_t* next = nullptr;
  uint8_t* end = nullptr;

  bool hasRoom() const { return next != end; }
  void put(uint8_t byte) { *next++ = byte; }
};

}  // namespace pc
