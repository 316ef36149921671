// A line over a connected stream socket: the raw bytes of a TCP connection
// (or of a socket the host handed down).
#pragma once

#include "pc/lines/fd.h"

namespace pc {

class SocketLine : public FdLine {
 public:
  SocketLine(int fd, bool owned) : FdLine(fd, fd, owned) {}
  ~SocketLine() override { endLine(); }

 protected:
  ssize_t hostRead(uint8_t* buffer, std::size_t max) override;
  ssize_t hostWrite(const uint8_t* data, std::size_t count) override;
  // A hang-up ends the connection itself, also for the other holders of an
  // inherited socket.
  void release() override;
};

}  // namespace pc
