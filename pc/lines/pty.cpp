// A new pseudo-terminal as the line: the caller is whoever opens its slave
// (a terminal program, a test, another door's host).
//
// The line is made at once and tells its slave; when answered it waits
// until the caller opens the slave, as a listening TCP line waits for its
// caller. Carrier is then up while some process has the slave open; the
// master then reads no hang-up. Dropping DTR closes the master: the caller
// reads end of file.
#include "pc/lines/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pc/host/termination.h"
#include "pc/lines/fd.h"

namespace pc {
namespace {

// How often a line waiting for its caller looks whether the slave is open:
// the master reports hang-up without pause until then, so there is nothing
// to wait on in poll().
constexpr int kSlaveLookMillis = 20;

class PtyLine final : public FdLine {
 public:
  PtyLine(int master, std::string slavePath, std::string link)
      : FdLine(master, master, true), slavePath_(std::move(slavePath)), link_(std::move(link)) {
    checkSlave();
  }
  ~PtyLine() override {
    endLine();
    removeLink();
  }

  // Whether the slave is open is looked at again at each flush (the
  // machine's poll points).
  void flush() override {
    FdLine::flush();
    checkSlave();
  }
  // With the slave closed there is no caller: no carrier, no DSR.
  uint8_t modemLines() const override {
    const uint8_t lines = FdLine::modemLines();
    return slaveOpen_ ? lines : static_cast<uint8_t>(lines & ~(modem_line::kDcd | modem_line::kDsr));
  }
  bool answered() const override { return answered_; }
  bool answer(std::string&, CallerWait wait) override {
    for (checkSlave(); !slaveOpen_ && connected(); checkSlave()) wait(-1, 0, kSlaveLookMillis);
    answered_ = true;
    return true;
  }
  // With the slave closed the master always polls as hung up.
  int pollFd() const override { return slaveOpen_ ? FdLine::pollFd() : -1; }
  short pollEvents() const override { return slaveOpen_ ? FdLine::pollEvents() : 0; }

 protected:
  ssize_t hostRead(uint8_t* buffer, std::size_t max) override {
    ssize_t n = ::read(inFd(), buffer, max);
    if (n < 0 && errno == EIO) {
      // Nobody has the slave open: no caller now, which is not the line's end.
      slaveOpen_ = false;
      errno = EAGAIN;
    }
    return n;
  }

 private:
  void checkSlave() {
    pollfd master{inFd(), 0, 0};
    slaveOpen_ = connected() && poll(&master, 1, 0) >= 0 && (master.revents & POLLHUP) == 0;
    noteStateChange();
  }
  void removeLink() {
    if (link_.empty()) return;
    char target[4096];
    ssize_t n = readlink(link_.c_str(), target, sizeof target);
    if (n >= 0 && slavePath_.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0)
      unlink(link_.c_str());
  }

  std::string slavePath_;
  std::string link_;
  bool slaveOpen_ = false;
  bool answered_ = false;
};

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Puts the slave in raw mode, which it keeps while the master lives.
bool makeSlaveRaw(const std::string& path, std::string& error) {
  int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  bool done = slave >= 0 && tcgetattr(slave, &mode) == 0;
  if (done) {
    cfmakeraw(&mode);
    done = tcsetattr(slave, TCSANOW, &mode) == 0;
  }
  if (!done) error = systemError("cannot set up " + path);
  if (slave >= 0) close(slave);
  return done;
}

// Makes link a symbolic link to target, replacing an old symbolic link but
// never another kind of file.
bool placeLink(const std::string& link, const std::string& target, std::string& error) {
  struct stat old {};
  if (lstat(link.c_str(), &old) == 0) {
    if (!S_ISLNK(old.st_mode)) {
      error = link + " exists and is not a symbolic link";
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    error = systemError("cannot link " + link);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Line> makePtyLine(const std::string& link, std::string& error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char path[256];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, path, sizeof path) != 0) {
    error = systemError("cannot make a pseudo-terminal");
    if (master >= 0) close(master);
    return nullptr;
  }
  if (!makeSlaveRaw(path, error) || (!link.empty() && !placeLink(link, path, error))) {
    close(master);
    return nullptr;
  }
  std::fprintf(stderr, "COM port on %s\n", path);
  return std::make_unique<PtyLine>(master, path, link);
}

}  // namespace pc
