#include "pc/lines/socket.h"

#include <sys/socket.h>

#include "pc/lines/backends.h"

namespace pc {

ssize_t SocketLine::hostRead(uint8_t* buffer, std::size_t max) { return recv(inFd(), buffer, max, 0); }

ssize_t SocketLine::hostWrite(const uint8_t* data, std::size_t count) {
  return send(outFd(), data, count, MSG_NOSIGNAL);
}

void SocketLine::release() {
  shutdown(inFd(), SHUT_RDWR);
  closeDescriptors();
}

std::unique_ptr<Line> makeSocketLine(int fd, bool owned) {
  auto line = std::make_unique<SocketLine>(fd, owned);
  // One look at the connection, so that a caller who has already gone is
  // seen at once: no carrier from the start.
  line->readable();
  return line;
}

}  // namespace pc
