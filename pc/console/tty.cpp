// The console on the sysop's terminal.
//
// While the machine owns the terminal it is in raw mode (no echo, no line
// editing, no signals from Ctrl-C, no output processing), on the alternate
// screen, with autowrap off so the screen's last cell can be drawn. Leaving
// the terminal uses only write(), poll() and tcsetattr(), so it is safe on
// the way out of a signal handler. When the machine ends, the final screen's
// text is written to the terminal's own screen, as leaving the alternate
// screen takes what the program showed away with it.
#include "pc/console/tty.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console/console.h"
#include "pc/console/keys.h"
#include "pc/console/render.h"
#include "pc/chips/keyboard.h"
#include "pc/host/termination.h"

namespace pc {
namespace {

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

bool waitReadable(int fd, int millis) {
  pollfd p{fd, POLLIN, 0};
  int n;
  while ((n = poll(&p, 1, millis)) < 0 && errno == EINTR) {
  }
  return n > 0;
}

termios rawMode(termios mode) {
  cfmakeraw(&mode);
  // Reads return at once with what is there: input is polled.
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  return mode;
}

std::string terminalType() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' ? term : "xterm";
}

class TtyConsole final : public Console {
 public:
  TtyConsole(int inFd, int outFd, const termios& saved)
      : inFd_(inFd), outFd_(outFd), saved_(saved), decoder_(terminalType()) {
    enter();
  }
  ~TtyConsole() override { restore(); }

  // While the buffer is full the terminal keeps what was typed.
  int inputFd() const override { return heldBack_ ? -1 : inFd_; }
  bool keysWaiting() const override { return active_ && heldBack_; }

  // A key takes at least a byte: no more bytes are read than the buffer
  // has room for keys, and the keys of a sequence that ran past it wait
  // here.
  void takeInput(Keyboard& keyboard) override {
    if (!active_) return;
    if (decoded_.empty() && !keyboard.full()) {
      std::vector<Keystroke> keys = decoder_.feed(readAvailable(keyboard.room()));
      // A sequence cut short (or a lone ESC): wait briefly for the rest,
      // else take it as it stands.
      while (decoder_.waiting()) {
        std::string more = waitReadable(inFd_, decoder_.waitMillis()) ? readAvailable(keyboard.room()) : "";
        std::vector<Keystroke> settled = more.empty() ? decoder_.flush() : decoder_.feed(more);
        keys.insert(keys.end(), settled.begin(), settled.end());
      }
      decoded_.insert(decoded_.end(), keys.begin(), keys.end());
    }
    while (!decoded_.empty() && keyboard.push(decoded_.front())) decoded_.pop_front();
    heldBack_ = keyboard.full();
  }

  void render(const Video& video) override {
    if (active_) send(renderer_.render(video, terminalSize()));
  }

  void beep() override {
    if (active_) send("\a");
  }
  bool sounds() const override { return active_; }

  void suspend() override { restore(); }

  void resume() override {
    if (active_) return;
    enter();
    renderer_.invalidate();
  }

  void restore() override {
    if (!active_.exchange(false)) return;
    send(kLeaveScreen);
    tcsetattr(inFd_, TCSANOW, &saved_);
  }

  bool showAfterRestore(std::string_view lines) override {
    // Each line ends in CR LF; the terminal's own mode may add the CR itself.
    bool addsCr = (saved_.c_oflag & OPOST) != 0 && (saved_.c_oflag & ONLCR) != 0;
    std::string text;
    for (char ch : lines) {
      if (ch == '\n' && !addsCr) text += '\r';
      text += ch;
    }
    text += addsCr ? "\n" : "\r\n";
    send(text);
    return true;
  }

 private:
  void enter() {
    termios raw = rawMode(saved_);
    tcsetattr(inFd_, TCSANOW, &raw);
    send(kEnterScreen);
    active_ = true;
  }

  // Writes all of data; gives up on a real error (the terminal is gone).
  // A termination request that cuts a write short, the terminal taking
  // nothing (held by flow control, its window frozen), gives the terminal
  // up for good: the door must end, and its last screens would block it
  // again.
  void send(std::string_view data) {
    while (!data.empty() && !abandoned_) {
      ssize_t n = write(outFd_, data.data(), data.size());
      if (n == static_cast<ssize_t>(data.size())) return;
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        // A termination request ends the program from within the wait: the
        // terminal stays given up then.
        abandoned_ = true;
        pollfd room{outFd_, POLLOUT, 0};
        int ready = pollHost(&room, 1, -1);
        abandoned_ = false;
        if (ready < 0 && errno != EINTR) return;
      } else if (n == 0 || errno != EINTR) {
        return;
      }
      abandoned_ = terminationRequested();
    }
  }

  // At most max bytes of what the terminal has sent.
  std::string readAvailable(std::size_t max) {
    std::string bytes(max, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(inFd_, bytes.data() + got, bytes.size() - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    bytes.resize(got);
    return bytes;
  }

  TerminalSize terminalSize() const {
    winsize size{};
    if (ioctl(outFd_, TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_row, size.ws_col};
  }

  int inFd_;
  int outFd_;
  termios saved_;
  std::atomic<bool> active_{false};
  bool abandoned_ = false;  // see send()
  KeyDecoder decoder_;
  std::deque<Keystroke> decoded_;  // read, waiting for room in the buffer
  bool heldBack_ = false;          // the buffer was full at the last take
  ScreenRenderer renderer_;
};

}  // namespace

std::unique_ptr<Console> makeTtyConsole(int inFd, int outFd) {
  termios saved;
  if (!isatty(inFd) || !isatty(outFd) || tcgetattr(inFd, &saved) != 0) return nullptr;
  return std::make_unique<TtyConsole>(inFd, outFd, saved);
}

}  // namespace pc
