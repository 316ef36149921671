// A read-ahead under a handle's DOS reads of a regular file: one host read
// of up to 64 KB serves the program's small reads (a text file reads 128
// bytes at a time), with the bytes a read(2) at the program's position
// would give.
//
// The descriptor's host offset runs ahead of the program's while bytes are
// held; drop() puts it back before anything else uses the descriptor (a
// seek, a write, a close, a duplicate, the descriptor handed out). Held
// bytes are never older than one clock tick, so a write by another process
// shows in the program's reads as it does without a read-ahead once a tick
// has passed; the program's own writes drop every read-ahead (dos.cpp).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc::dos_detail {

class ReadAhead {
 public:
  // The host read's size, the most one DOS read asks for.
  static constexpr std::size_t kSize = 64 * 1024;

  // Reads count bytes from fd through the held bytes: the count read (less
  // only at the end of the file), or -1 with errno as read(2) sets it.
  ssize_t read(int fd, uint8_t* buffer, std::size_t count);
  // Forgets the held bytes, moving fd's host offset back to the program's
  // position; nothing to do when none are held.
  void drop(int fd) {
    if (position_ != end_) forget(fd);
  }

 private:
  void forget(int fd);

  std::unique_ptr<uint8_t[]> bytes_;  // kSize bytes once the handle reads ahead
  std::size_t position_ = 0, end_ = 0;
  int64_t filledAt_ = 0;  // host monotonic micros of the host read
};

}  // namespace pc::dos_detail
