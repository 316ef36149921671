// Standard input and output as the line, for a host that runs the door with
// its caller's connection there.
//
// A terminal among them is put in raw mode for the line's life. The end of
// input is the caller's hang-up. Dropping DTR ends the connection; the
// standard descriptors then lead to /dev/null, so they stay valid.
#include "pc/lines/stdio_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "pc/lines/fd.h"

namespace pc {
namespace {

// A standard descriptor's terminal mode, kept to be put back.
class TerminalMode {
 public:
  explicit TerminalMode(int fd) : fd_(fd), terminal_(tcgetattr(fd, &saved_) == 0) {}
  void makeRaw() const {
    if (!terminal_) return;
    termios mode = saved_;
    cfmakeraw(&mode);
    tcsetattr(fd_, TCSANOW, &mode);
  }
  void restore() const {
    if (terminal_) tcsetattr(fd_, TCSANOW, &saved_);
  }

 private:
  int fd_;
  termios saved_{};
  bool terminal_;
};

bool isSocket(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

class StdioLine final : public FdLine {
 public:
  StdioLine()
      : FdLine(STDIN_FILENO, STDOUT_FILENO, false),
        input_(STDIN_FILENO),
        output_(STDOUT_FILENO),
        outputIsSocket_(isSocket(STDOUT_FILENO)) {
    // Both modes are read before either changes: they may be one terminal.
    input_.makeRaw();
    output_.makeRaw();
  }
  ~StdioLine() override { endLine(); }

 protected:
  // A caller gone from a socket is an error on the write, not a signal.
  ssize_t hostWrite(const uint8_t* data, std::size_t count) override {
    return outputIsSocket_ ? send(STDOUT_FILENO, data, count, MSG_NOSIGNAL)
                           : ::write(STDOUT_FILENO, data, count);
  }
  void restoreHostState() override {
    output_.restore();
    input_.restore();
    FdLine::restoreHostState();
  }
  void release() override {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO})
      if (isSocket(fd)) shutdown(fd, SHUT_RDWR);
    int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere >= 0) {
      dup2(nowhere, STDIN_FILENO);
      dup2(nowhere, STDOUT_FILENO);
      close(nowhere);
    }
    forgetDescriptors();
  }

 private:
  TerminalMode input_;
  TerminalMode output_;
  bool outputIsSocket_;
};

}  // namespace

std::unique_ptr<Line> makeStdioLine(std::string& error) {
  if (fcntl(STDIN_FILENO, F_GETFL) < 0 || fcntl(STDOUT_FILENO, F_GETFL) < 0) {
    error = "standard input or output is closed";
    return nullptr;
  }
  return std::make_unique<StdioLine>();
}

}  // namespace pc
