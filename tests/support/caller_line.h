// Test support: the caller's side of a door's line of each kind (raw TCP,
// telnet, a pseudo-terminal, raw TCP on the FOSSIL driver), on which a test
// reads and types, and runs the caller's ZMODEM program (lrzsz's rz or sz)
// for a transfer.
#pragma once

#include <fcntl.h>
#include <libtelnet.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "patience.h"
#include "process.h"

namespace support {

// The door's line; fossil is raw TCP driven through the resident FOSSIL
// driver instead of the UART.
enum class LineKind { raw, telnet, pty, fossil };

// The drop file's port driver for the FOSSIL driver.
inline constexpr uint8_t kFossilDriverKind = 3;

inline const char* kindName(LineKind kind) {
  switch (kind) {
    case LineKind::raw: return "raw TCP";
    case LineKind::telnet: return "telnet";
    case LineKind::pty: return "pseudo-terminal";
    case LineKind::fossil: return "raw TCP on the FOSSIL driver";
  }
  return "";
}

// The caller's end of the door's pseudo-terminal, raw, so that nothing the
// door sends comes back to it as the terminal's echo.
inline int openPty(const std::string& link) {
  int fd = -1;
  support::waitUntil([&] { return (fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) >= 0; });
  if (fd >= 0) {
    termios mode{};
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    tcsetattr(fd, TCSANOW, &mode);
  }
  return fd;
}

// The caller's side of the line. Before and after a transfer the test reads
// and types on it; during one, rz has it: straight on the descriptor for
// raw TCP and the pseudo-terminal, and through a telnet relay (a thread
// that speaks the telnet protocol for it) for telnet.
class CallerLine {
 public:
  CallerLine(LineKind kind, int fd) : fd_(fd) {
    if (kind == LineKind::telnet) {
      static const telnet_telopt_t options[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                                {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                                {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                                {-1, 0, 0}};
      telnet_ = telnet_init(options, onTelnetEvent, 0, this);
    }
  }
  ~CallerLine() {
    stopRelay();
    if (telnet_) telnet_free(telnet_);
    if (fd_ >= 0) close(fd_);
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(std::string_view bytes) {
    if (telnet_)
      telnet_send(telnet_, bytes.data(), bytes.size());
    else
      sendRaw(bytes);
  }
  // Reads until what came from from on holds text.
  bool waitFor(std::string_view text, std::size_t from = 0,
               std::chrono::milliseconds patience = std::chrono::milliseconds(kPatience)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (received.find(text, from) == std::string::npos)
      if (!readSome(deadline)) return false;
    return true;
  }
  // Reads until the door has closed the line.
  bool waitForHangUp() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (readSome(deadline)) {
    }
    return closed_;
  }

  // Runs the caller's transfer program (rz or sz, the options given) in
  // folder on the line: on its descriptor, or for telnet behind a relay, a
  // thread that speaks the protocol for it.
  std::unique_ptr<support::BackgroundProcess> runPeer(const std::string& program, const std::string& folder,
                                                      const std::vector<std::string>& options) {
    int end = fd_;
    int pair[2] = {-1, -1};
    if (telnet_) {
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
      end = pair[1];
    }
    auto rz = std::make_unique<support::BackgroundProcess>(
        program, options, folder, std::vector<std::string>{}, std::vector<int>{}, end, end);
    if (telnet_) {
      close(pair[1]);
      relayEnd_ = pair[0];
      relay_ = std::thread([this] { relay(); });
    }
    return rz;
  }
  // Once the program has ended: the line is the test's again.
  void receiverDone() { stopRelay(); }
  // The caller hangs up.
  void hangUp() {
    stopRelay();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // From now on what rz answers through the relay goes nowhere.
  void mute() { muted_ = true; }

  std::string received;  // the data bytes, telnet removed, outside transfers

 private:
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0 || closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    if (telnet_)
      telnet_recv(telnet_, buffer, static_cast<std::size_t>(n));
    else
      received.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  void sendRaw(std::string_view bytes) {
    if (!writeAll(fd_, bytes)) closed_ = true;
  }
  void writeToReceiver(std::string_view bytes) { writeAll(relayEnd_, bytes); }
  // A socket whose peer has gone gives an error here, not SIGPIPE.
  static bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Moves bytes between the line and rz until rz has closed its end.
  void relay() {
    char buffer[65536];
    for (;;) {
      pollfd p[2] = {{relayEnd_, POLLIN, 0}, {fd_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[0].revents != 0) {
        const ssize_t n = read(relayEnd_, buffer, sizeof buffer);
        if (n <= 0) return;
        if (!muted_) telnet_send(telnet_, buffer, static_cast<std::size_t>(n));
      }
      if (p[1].revents != 0) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
          closed_ = true;
          return;
        }
        telnet_recv(telnet_, buffer, static_cast<std::size_t>(n));
      }
    }
  }
  void stopRelay() {
    if (relay_.joinable()) relay_.join();
    if (relayEnd_ >= 0) close(relayEnd_);
    relayEnd_ = -1;
    muted_ = false;
  }
  static void onTelnetEvent(telnet_t*, telnet_event_t* event, void* data) {
    auto* line = static_cast<CallerLine*>(data);
    const std::string_view bytes(event->data.buffer, event->data.size);
    if (event->type == TELNET_EV_SEND) line->sendRaw(bytes);
    if (event->type != TELNET_EV_DATA) return;
    if (line->relayEnd_ >= 0)
      line->writeToReceiver(bytes);
    else
      line->received += bytes;
  }

  int fd_;
  telnet_t* telnet_ = nullptr;
  bool closed_ = false;
  int relayEnd_ = -1;
  std::thread relay_;
  std::atomic<bool> muted_ = false;
};

}  // namespace support
