// tessel-monitor: the sysop's terminal on a headless door's screen.
//
//   tessel-monitor PATH        attach to the door serving its screen at PATH
//                              (TESSEL_CONSOLE=monitor:PATH); Ctrl-] detaches
//   tessel-monitor --list DIR  the doors serving their screens in DIR
//
// Attached, the terminal is in raw mode on its alternate screen and shows
// the door's local screen; the keys go to the door as its local keyboard
// while this viewer holds it (the first one attached does). Detaching, the
// door ending, or a signal puts the terminal back as it was.
#include <dirent.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console/monitor_protocol.h"

namespace {

namespace monitor = pc::monitor;

// Ctrl with a key keeps that key's low five bits: ']' is 0x5D, and 0x5D & 0x1F is 0x1D.
constexpr char kDetachKey = 0x1D;  // Ctrl-]
// Alternate screen on, cursor hidden, automatic wrap off; kLeaveScreen undoes these in reverse
// order, after resetting the colours.
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// How long --list waits for a door to answer: one that takes longer is
// stuck, not busy (the door answers between two of its own steps).
constexpr int kListPatienceMillis = 2000;

// The handler writes nothing but these two flags, and watch() acts on them between polls.
// gotSignal holds the signal's number, so any nonzero value ends the loop.
volatile sig_atomic_t gotSignal = 0;
volatile sig_atomic_t resized = 0;
// Filled by attach() before enterTerminal() runs; both the raw mode and the way back are derived
// from it.
termios savedMode;
bool rawMode = false;

// Writes everything, going on after a partial write or an interrupted one. Any other error drops
// the rest silently; a door that has gone is noticed by watch() when it reads.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0)
      bytes.remove_prefix(static_cast<std::size_t>(n));
    else if (n < 0 && errno != EINTR)
      return;
  }
}

// Does nothing unless enterTerminal() has run, so savedMode is never applied before it was filled,
// and a second call has no effect.
void leaveTerminal() {
  if (!rawMode) return;
  rawMode = false;
  writeAll(STDOUT_FILENO, kLeaveScreen);
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

// Raw mode also stops the terminal from turning Ctrl-C into SIGINT: the byte 0x03 is read like any
// other key and goes to the door.
void enterTerminal() {
  termios raw = savedMode;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  rawMode = true;
  writeAll(STDOUT_FILENO, kEnterScreen);
}

void onSignal(int signal) {
  if (signal == SIGWINCH)
    resized = 1;
  else
    gotSignal = signal;
}

// The flags stay 0, without SA_RESTART, so a caught signal interrupts a blocking call and watch()
// gets to look at gotSignal and resized. SIGPIPE is ignored so that writing to a closed door fails
// with an error instead of killing the viewer while the terminal is raw.
void catchSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Returns a connected socket that the caller must close, or -1 with errno telling why.
int connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, since the last byte must stay zero to end the
  // string.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // close() may change errno, and attach() prints the reason for the failed connect.
    int failure = errno;
    close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

void sendFrame(int fd, monitor::FrameType type, std::string_view payload) {
  std::string frame;
  monitor::appendFrame(frame, type, payload);
  writeAll(fd, frame);
}

// Rows come first, then columns. When the size cannot be read, a default TerminalSize is returned.
pc::TerminalSize terminalSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

// TERM is tried out on the protocol's own parser: if the attach payload built from it would not
// parse, "xterm" is sent instead, as it is when TERM is unset or empty.
std::string terminalType() {
  const char* term = std::getenv("TERM");
  std::string type = term != nullptr && *term != '\0' ? term : "xterm";
  return monitor::parseAttach(monitor::attachPayload(type)) ? type : "xterm";
}

// Reads frames from the door until it ends or the sysop detaches.
int watch(const std::string& path, int door) {
  monitor::FrameReader reader(monitor::Sender::door);
  // This text stands unless the door ends or is lost, so it also serves for a signal and for the
  // end of standard input.
  std::string farewell = "tessel-monitor: detached from " + path + "; the door goes on\n";
  int status = 0;
  bool going = true;
  while (going && gotSignal == 0) {
    if (resized) {
      // Cleared before the size is read: a further change in between sets it again and is sent on
      // the next round.
      resized = 0;
      sendFrame(door, monitor::FrameType::size, monitor::sizePayload(terminalSize()));
    }
    pollfd fds[] = {{STDIN_FILENO, POLLIN, 0}, {door, POLLIN, 0}};
    // An interrupted poll leaves revents unusable; going round again checks both signal flags
    // first.
    if (poll(fds, 2, -1) < 0) continue;
    char buffer[16 * 1024];
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      // A failed read counts as no keys and the loop goes on; only n == 0, the end of the input,
      // detaches below.
      std::string_view keys(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
      std::size_t detach = keys.find(kDetachKey);
      // Keys typed ahead of Ctrl-] still reach the door and those after it are dropped: of "ab",
      // Ctrl-], "c" the door gets "ab". With no Ctrl-], detach is npos and substr takes
      // everything.
      if (!keys.substr(0, detach).empty()) sendFrame(door, monitor::FrameType::keys, keys.substr(0, detach));
      if (detach != std::string_view::npos || n == 0) break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(door, buffer, sizeof buffer);
      // The test of n comes first, so a negative count is never converted to a size. A stream the
      // reader rejects is treated like a lost connection.
      if (n <= 0 || !reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        farewell = "tessel-monitor: the door at " + path + " went away\n";
        status = 1;
        break;
      }
      // One read may complete several frames or none; the reader keeps an unfinished one for the
      // next round. An end frame stops the outer loop only after the frames already received are
      // drained.
      while (auto frame = reader.next()) {
        if (frame->type == monitor::FrameType::display) writeAll(STDOUT_FILENO, frame->payload);
        if (frame->type == monitor::FrameType::end) {
          farewell = "tessel-monitor: the door at " + path + " has ended\n";
          going = false;
        }
      }
    }
  }
  // The terminal is restored first, so that the farewell lands on the normal screen and does not
  // vanish with the alternate one.
  leaveTerminal();
  writeAll(STDERR_FILENO, farewell);
  return status;
}

// Returns 2 when not run on a terminal, 1 when the door cannot be reached, and otherwise the
// result of watch(), which also restores the terminal.
int attach(const std::string& path) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &savedMode) != 0) {
    std::fprintf(stderr, "tessel-monitor: standard input and output must be a terminal\n");
    return 2;
  }
  int door = connectTo(path);
  if (door < 0) {
    std::fprintf(stderr, "tessel-monitor: cannot attach to %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  // The handlers must be in place before enterTerminal(): a signal with its default action would
  // end the program and leave the terminal raw.
  catchSignals();
  std::fprintf(stderr, "tessel-monitor: attached to %s; Ctrl-] detaches\n", path.c_str());
  sendFrame(door, monitor::FrameType::attach, monitor::attachPayload(terminalType()));
  sendFrame(door, monitor::FrameType::size, monitor::sizePayload(terminalSize()));
  enterTerminal();
  int status = watch(path, door);
  close(door);
  return status;
}

// The door's info frame, or nullopt when it does not answer in time.
std::optional<std::string> query(const std::string& path) {
  int door = connectTo(path);
  if (door < 0) return std::nullopt;
  sendFrame(door, monitor::FrameType::query, std::string(1, static_cast<char>(monitor::kVersion)));
  monitor::FrameReader reader(monitor::Sender::door);
  std::optional<std::string> info;
  pollfd fd{door, POLLIN, 0};
  // The limit applies to each wait, not to the whole exchange: a door that sends part of its
  // answer gets another 2000 ms for the rest.
  while (!info && poll(&fd, 1, kListPatienceMillis) > 0) {
    char buffer[4096];
    ssize_t n = read(door, buffer, sizeof buffer);
    if (n <= 0 || !reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
    while (auto frame = reader.next())
      if (frame->type == monitor::FrameType::info) info = frame->payload;
  }
  close(door);
  return info;
}

int list(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    std::fprintf(stderr, "tessel-monitor: cannot read %s: %s\n", directory.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  // readdir() gives the names in no particular order.
  std::sort(names.begin(), names.end());
  int shown = 0;
  for (const std::string& name : names) {
    std::string path = directory + "/" + name;
    struct stat status {};
    // lstat() does not follow links, so a symbolic link to a socket is passed over, as are "." and
    // "..".
    if (lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
    std::optional<std::string> info = query(path);
    // A socket that nobody serves any more, or whose door stays silent, is left out without a
    // message.
    if (!info) continue;
    auto value = [&](std::string_view field) { return std::string(monitor::infoValue(*info, field)); };
    std::string line =
        path + "  " + value("program") + " (pid " + value("pid") + "), " + value("viewers") + " watching";
    if (!value("screen").empty()) line += "  " + value("screen");
    std::puts(line.c_str());
    ++shown;
  }
  // Finding no door is not a failure: the hint goes to standard error and the result is still 0.
  if (shown == 0)
    std::fprintf(stderr, "tessel-monitor: no door serves its screen in %s\n", directory.c_str());
  return 0;
}

void usage(FILE* to) {
  std::fputs(
      "usage: tessel-monitor PATH        attach to the door serving its screen at PATH\n"
      "       tessel-monitor --list DIR  list the doors serving their screens in DIR\n"
      "Attached, Ctrl-] detaches; the door goes on.\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    usage(stdout);
    return 0;
  }
  if (args.size() == 2 && args[0] == "--list") return list(args[1]);
  // A socket whose name begins with '-' has to be given as ./-name, because such an argument falls
  // through to the usage text and exit code 2.
  if (args.size() == 1 && !args[0].starts_with("-")) return attach(args[0]);
  usage(stderr);
  return 2;
}
