// Helpers for the tests of host-backed lines: the test plays the peer on a
// plain descriptor and drives the line as the machine would (reading,
// writing, flushing, waiting on its poll descriptor).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "patience.h"
#include "pc/lines/line.h"

namespace linetest {

using support::kPatienceMillis;

// Waits as the machine's idle call does; false when the line waits for nothing.
inline bool waitOnLine(const pc::Line& line) {
  int fd = line.pollFd();
  if (fd < 0) return false;
  pollfd waiting{fd, line.pollEvents(), 0};
  return poll(&waiting, 1, kPatienceMillis) > 0;
}

// Reads count bytes from the line, or what came before it stopped having any.
inline std::string readFromLine(pc::Line& line, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    uint8_t buffer[4096];
    std::size_t n = line.read(buffer, std::min(sizeof buffer, count - got.size()));
    got.append(reinterpret_cast<const char*>(buffer), n);
    if (n == 0 && !waitOnLine(line)) break;
  }
  return got;
}

// What the line has received by now, without waiting.
inline std::string takeFromLine(pc::Line& line) {
  std::string got;
  uint8_t buffer[4096];
  while (std::size_t n = line.read(buffer, sizeof buffer))
    got.append(reinterpret_cast<const char*>(buffer), n);
  return got;
}

// Writes all of bytes to the line, flushing while it pushes back, and flushes.
inline void sendThroughLine(pc::Line& line, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t n = line.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    bytes.remove_prefix(n);
    if (n == 0 && !waitOnLine(line)) return;
    line.flush();
  }
  line.flush();
}

inline bool waitOnPeer(int fd, short events) {
  pollfd waiting{fd, events, 0};
  return poll(&waiting, 1, kPatienceMillis) > 0;
}

// Reads count bytes the peer received, or what came before its end.
inline std::string readAtPeer(int fd, std::size_t count) {
  std::string got;
  while (got.size() < count && waitOnPeer(fd, POLLIN)) {
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// What the peer has received by now, without waiting.
inline std::string takeAtPeer(int fd) {
  std::string got;
  pollfd waiting{fd, POLLIN, 0};
  while (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0) {
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

inline void sendFromPeer(int fd, std::string_view bytes) {
  while (!bytes.empty() && waitOnPeer(fd, POLLOUT)) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Whether the peer's side reads the end of the connection (end of file, or
// EIO on a terminal whose other side closed).
inline bool peerSeesEnd(int fd) {
  if (!waitOnPeer(fd, POLLIN)) return false;
  char byte;
  ssize_t n = ::read(fd, &byte, 1);
  return n == 0 || (n < 0 && errno == EIO);
}

}  // namespace linetest
