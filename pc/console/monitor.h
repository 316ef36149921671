// The monitor console: a headless machine's screen and keyboard served to
// viewers on a Unix socket (monitor_protocol.h says what they exchange,
// monitor_viewers.h how the door keeps from waiting for them).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "pc/console/console.h"

namespace pc {

// The listening socket at a path, which only its owner may use. The path
// goes with the socket when it is closed, unless something else has taken
// its place meanwhile.
class MonitorSocket {
 public:
  // Listens at path. A socket already there that nobody answers on (left by
  // a door that ended without closing it) is taken over; anything else
  // there is refused: nullptr with a message naming the path.
  static std::shared_ptr<MonitorSocket> open(const std::string& path, std::string& error);
  ~MonitorSocket() { close(); }
  MonitorSocket(const MonitorSocket&) = delete;
  MonitorSocket& operator=(const MonitorSocket&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void close();

 private:
  MonitorSocket(int fd, std::string path, dev_t device, ino_t inode)
      : fd_(fd), path_(std::move(path)), device_(device), inode_(inode) {}

  int fd_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
};

// The console serving the screen on the socket; program is the name the
// viewers' listings show.
std::unique_ptr<Console> makeMonitorConsole(std::shared_ptr<MonitorSocket> socket, std::string program);

}  // namespace pc
