/*
 * Moves a line's bytes over a stream socket and ends the connection on release.
 */
#include "pc/line_socket.h"

#include <sys/socket.h>

#include "pc/line_backends.h"

namespace pc {

ssize_t SocketLine::hostRead(uint8_t* buffer, std::size_t max) { return recv(inFd(), buffer, max, 0); }

ssize_t SocketLine::hostWrite(const uint8_t* data, std::size_t count) {
  return send(outFd(), data, count, MSG_NOSIGNAL);
}

void SocketLine::release() {
  // Shutdown ends the connection even while another process holds the socket; closing alone would
  // not.
  shutdown(inFd(), SHUT_RDWR);
  closeDescriptors();
}

std::unique_ptr<Line> makeSocketLine(int fd, bool owned) { return std::make_unique<SocketLine>(fd, owned); }

}  // namespace pc
