// TCP lines: waiting for one caller on a port, or calling out.
//
// A listening line binds and listens at once, so that a port in use is
// reported at start, and takes its caller when the machine answers it (the
// program opens its COM port). Calling out connects at once. Both wait in
// pollHost(), which a termination request ends while the program runs.
#include "pc/lines/tcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "pc/lines/telnet.h"
#include "pc/lines/socket.h"
#include "pc/host/termination.h"

namespace pc {
namespace {

// A descriptor closed unless it was taken.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int take() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

struct AddressList {
  ~AddressList() {
    if (first != nullptr) freeaddrinfo(first);
  }
  addrinfo* first = nullptr;
};

bool resolve(const std::string& host, const std::string& port, bool passive, AddressList& list,
             std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &list.first);
  if (status != 0) error = "cannot resolve " + host + ": " + gai_strerror(status);
  return status == 0;
}

std::unique_ptr<SocketLine> socketLine(int fd, bool telnet) {
  return telnet ? makeTelnetLine(fd, true) : makeSocketLine(fd, true);
}

std::string where(const std::string& host, const std::string& port) {
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

int listeningSocket(const addrinfo& address) {
  Descriptor fd(
      socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol));
  if (fd.get() < 0) return -1;
  int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd.get(), address.ai_addr, address.ai_addrlen) != 0 || listen(fd.get(), 1) != 0) return -1;
  return fd.take();
}

// Connects a socket to address, waiting for the handshake; -1 with errno.
int connectedSocket(const addrinfo& address) {
  Descriptor fd(
      socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol));
  if (fd.get() < 0) return -1;
  if (connect(fd.get(), address.ai_addr, address.ai_addrlen) == 0) return fd.take();
  if (errno != EINPROGRESS || !waitForHost(fd.get(), POLLOUT)) return -1;
  int failure = 0;
  socklen_t size = sizeof failure;
  if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &failure, &size) != 0) return -1;
  if (failure != 0) {
    errno = failure;
    return -1;
  }
  return fd.take();
}

}  // namespace

std::unique_ptr<Line> listenForCaller(const std::string& host, const std::string& port, bool telnet,
                                      std::string& error) {
  const std::string bindHost = host.empty() ? "0.0.0.0" : host;
  AddressList addresses;
  if (!resolve(bindHost, port, true, addresses, error)) return nullptr;
  Descriptor listener;
  errno = 0;
  for (addrinfo* address = addresses.first; address != nullptr && listener.get() < 0;
       address = address->ai_next)
    listener.reset(listeningSocket(*address));
  if (listener.get() < 0) {
    error = "cannot listen on " + where(bindHost, port) + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<SocketLine> line = socketLine(-1, telnet);
  line->awaitCaller(listener.take(), where(bindHost, port));
  return line;
}

std::unique_ptr<Line> connectToPeer(const std::string& host, const std::string& port, bool telnet,
                                    std::string& error) {
  AddressList addresses;
  if (!resolve(host, port, false, addresses, error)) return nullptr;
  errno = 0;
  for (addrinfo* address = addresses.first; address != nullptr; address = address->ai_next) {
    int fd = connectedSocket(*address);
    if (fd < 0) continue;
    sendWithoutDelay(fd);
    return socketLine(fd, telnet);
  }
  error = "cannot connect to " + where(host, port) + ": " + std::strerror(errno);
  return nullptr;
}

}  // namespace pc
