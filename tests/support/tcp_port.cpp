/*
 * Finds a port by binding to random candidates, and connects to one by retrying. The probe socket
 * is closed again, so a port is only found free, not reserved.
 */
#include "tcp_port.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "patience.h"

namespace support {
namespace {

// Ports below this are left to services.
constexpr int kLowestPort = 10'000;
// Where the ephemeral range begins when the host does not say.
constexpr int kDefaultEphemeralStart = 32'768;
constexpr int kAttempts = 1000;

int ephemeralStart() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 0;
  // A start at or below kLowestPort would leave an empty range to pick from, so the default serves
  // then too. A start of 20000 gives picks from 10000 to 19999.
  return range >> first && first > kLowestPort ? first : kDefaultEphemeralStart;
}

bool bindable(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

}  // namespace

int freeTcpPort() {
  // The process id is mixed into the seed to set test processes running side by side apart.
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> pick(kLowestPort, ephemeralStart() - 1);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int port = pick(random);
    if (bindable(port)) return port;
  }
  return -1;
}

int connectToLoopback(int port) {
  int fd = -1;
  waitUntil([&] {
    // Each try needs a new socket, since POSIX leaves a socket's state unspecified after a failed
    // connect.
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return true;
    }
    close(fd);
    // If the patience runs out now, the caller gets -1 and not a closed descriptor's number.
    fd = -1;
    return false;
  });
  return fd;
}

}  // namespace support
