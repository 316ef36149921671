/*
 * Plays the remote end of a TCP line, either connecting out or accepting from a listener. Received
 * bytes gather in one string that is never trimmed, so a search also sees text from earlier takes.
 */
#include "tcp_caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "patience.h"
#include "tcp_port.h"

namespace support {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

TcpCaller::TcpCaller(int port) : fd_(connectToLoopback(port)) {}

TcpCaller TcpCaller::acceptedOn(int listener) {
  TcpCaller caller;
  pollfd p{listener, POLLIN, 0};
  // When nobody connects within the patience, fd_ stays -1 and connected() is false.
  if (poll(&p, 1, kPatienceMillis) > 0) caller.fd_ = accept(listener, nullptr, nullptr);
  return caller;
}

TcpCaller::TcpCaller(TcpCaller&& other) noexcept : fd_(other.fd_), received_(std::move(other.received_)) {
  // Leaves one owner of the descriptor, so it is closed once.
  other.fd_ = -1;
}

TcpCaller::~TcpCaller() {
  if (fd_ >= 0) close(fd_);
}

void TcpCaller::send(const std::string& bytes) { (void)!write(fd_, bytes.data(), bytes.size()); }

bool TcpCaller::take() {
  pollfd p{fd_, POLLIN, 0};
  // A zero timeout keeps this from blocking. With fd_ at -1 poll skips the entry and returns 0, so
  // take gives false.
  while (poll(&p, 1, 0) > 0) {
    char buffer[4096];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return true;
    received_.append(buffer, static_cast<std::size_t>(n));
  }
  return false;
}

bool TcpCaller::waitFor(const std::string& text) {
  // The result of take is ignored: text that came just before the close still counts.
  return waitUntil([&] {
    take();
    return received_.find(text) != std::string::npos;
  });
}

int listenOnLoopback(int& port) {
  port = freeTcpPort();
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(port);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace support
