#include "pc/lines/socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/host/termination.h"

namespace pc {

SocketLine::~SocketLine() {
  endLine();
  if (listener_ >= 0) close(listener_);
}

void SocketLine::awaitCaller(int listener, std::string where) {
  listener_ = listener;
  where_ = std::move(where);
}

bool SocketLine::answer(std::string& error, CallerWait wait) {
  if (answered()) return true;
  int caller = -1;
  while (caller < 0 && wait(listener_, POLLIN, -1)) {
    caller = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // A caller that gave up before being taken: wait on.
    if (caller < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR)
      break;
  }
  const int failure = errno;
  // One caller: the port listens no more.
  close(listener_);
  listener_ = -1;
  if (caller < 0) {
    error = "cannot take a caller on " + where_ + ": " + std::strerror(failure);
    return false;
  }
  sendWithoutDelay(caller);
  takeDescriptors(caller, caller);
  flush();  // what the line said before it was connected (telnet's offers)
  // One look at the connection, so that a caller who has already gone is
  // seen at once: no carrier from the start.
  readable();
  return true;
}

short SocketLine::pollEvents() const { return answered() ? FdLine::pollEvents() : POLLIN; }

ssize_t SocketLine::hostRead(uint8_t* buffer, std::size_t max) { return recv(inFd(), buffer, max, 0); }

ssize_t SocketLine::hostWrite(const uint8_t* data, std::size_t count) {
  return send(outFd(), data, count, MSG_NOSIGNAL);
}

void SocketLine::release() {
  shutdown(inFd(), SHUT_RDWR);
  closeDescriptors();
}

void sendWithoutDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::unique_ptr<SocketLine> makeSocketLine(int fd, bool owned) {
  auto line = std::make_unique<SocketLine>(fd, owned);
  // One look at the connection, as when a listening line answers.
  line->readable();
  return line;
}

}  // namespace pc
