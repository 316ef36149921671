// The monitor's listening socket: opened owner-only at its path, a stale
// one left by an ended door taken over, the path removed on close.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "pc/console/monitor.h"

namespace pc {
namespace {

// Connections a moment's burst may leave waiting to be taken.
constexpr int kListenBacklog = 16;

bool isOwnSocket(const struct stat& status) { return S_ISSOCK(status.st_mode) && status.st_uid == geteuid(); }

// Whether a listener answers at the socket address: a door that still runs.
// ECONNREFUSED is a socket nobody listens on any more.
bool answers(const sockaddr_un& address, int& failure) {
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  failure = errno;
  ::close(probe);
  return connected;
}

}  // namespace

std::shared_ptr<MonitorSocket> MonitorSocket::open(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "monitor socket path must be 1 to " + std::to_string(sizeof address.sun_path - 1) +
            " bytes long: \"" + path + "\"";
    return nullptr;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0) {
    int failure = 0;
    if (!isOwnSocket(status)) {
      error = path + " exists and is not a socket of this user: not replaced";
      return nullptr;
    }
    if (answers(address, failure)) {
      error = path + ": another program serves its screen there";
      return nullptr;
    }
    if (failure != ECONNREFUSED) {
      error = path + ": cannot tell whether the socket there is in use: " + std::strerror(failure);
      return nullptr;
    }
    if (unlink(path.c_str()) != 0) {
      error = path + ": cannot remove the stale socket: " + std::strerror(errno);
      return nullptr;
    }
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Owner only from the start: the socket never exists with looser modes.
  const mode_t savedMask = umask(0177);
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const int failure = errno;
  umask(savedMask);
  if (!bound || listen(fd, kListenBacklog) != 0 || lstat(path.c_str(), &status) != 0) {
    error = "cannot listen for monitors at " + path + ": " + std::strerror(bound ? errno : failure);
    if (fd >= 0) ::close(fd);
    if (bound) unlink(path.c_str());
    return nullptr;
  }
  return std::shared_ptr<MonitorSocket>(new MonitorSocket(fd, path, status.st_dev, status.st_ino));
}

void MonitorSocket::close() {
  if (fd_ < 0) return;
  struct stat status {};
  if (lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_)
    unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace pc
