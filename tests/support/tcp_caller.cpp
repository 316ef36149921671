#include "tcp_caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "patience.h"

namespace support {

TcpCaller::TcpCaller(int port) {
  waitUntil([&] {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    close(fd_);
    fd_ = -1;
    return false;
  });
}

TcpCaller::~TcpCaller() {
  if (fd_ >= 0) close(fd_);
}

void TcpCaller::send(const std::string& bytes) { (void)!write(fd_, bytes.data(), bytes.size()); }

bool TcpCaller::take() {
  pollfd p{fd_, POLLIN, 0};
  while (poll(&p, 1, 0) > 0) {
    char buffer[4096];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return true;
    received_.append(buffer, static_cast<std::size_t>(n));
  }
  return false;
}

bool TcpCaller::waitFor(const std::string& text) {
  return waitUntil([&] {
    take();
    return received_.find(text) != std::string::npos;
  });
}

}  // namespace support
