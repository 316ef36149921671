// Testing a door built on the kit: the door run as a child process, its
// caller on a loopback socket keeping what the door sends, and a program
// such as rz run on the caller's socket. Header only, on POSIX sockets and
// fork/exec, for any test framework.
//
//   tessel::testing::Listener listener;
//   tessel::testing::Process door("/path/to/door", {"-F", "DORINFO1.DEF"}, dir,
//                                 {"TESSEL_COM1=tcp:127.0.0.1:" + listener.portText()});
//   tessel::testing::Caller caller = listener.accept();
//   caller.waitFor("Your line:");
//   caller.send("Hello\r");
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tessel::testing {

// How long a wait lasts at most: only a guard against a hung door, far
// beyond what a loaded machine takes, so that no test depends on speed.
inline constexpr std::chrono::seconds kPatience{60};

// The caller's end of the door's line.
class Caller {
 public:
  explicit Caller(int fd = -1) : fd_(fd) {}
  ~Caller() { hangUp(); }
  Caller(Caller&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), received_(std::move(other.received_)), closed_(other.closed_) {}
  Caller& operator=(Caller&& other) noexcept {
    if (this != &other) {
      hangUp();
      fd_ = std::exchange(other.fd_, -1);
      received_ = std::move(other.received_);
      closed_ = other.closed_;
    }
    return *this;
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  bool connected() const { return fd_ >= 0; }
  // The socket, for a program that takes the line over (see Process).
  int fd() const { return fd_; }

  // Sends the bytes as typed keys: each call goes out at once.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Reads until text shows in what arrived from from on; false when the
  // line closed or patience ran out first.
  bool waitFor(std::string_view text, std::size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (received_.find(text, std::min(from, received_.size())) == std::string::npos)
      if (!readSome(deadline)) return false;
    return true;
  }
  // Reads until the door has closed the line; false when patience ran out.
  bool waitForHangUp() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (readSome(deadline)) {
    }
    return closed_;
  }
  // Everything the door has sent so far.
  const std::string& received() const { return received_; }

  void hangUp() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // Takes what arrives before the deadline; false at its end or the line's.
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0 || closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    received_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int fd_ = -1;
  std::string received_;
  bool closed_ = false;
};

// A loopback TCP socket on a port of the system's choice, for a door run
// with TESSEL_COM1=tcp:127.0.0.1:PORT to call: no port is ever in use.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // 0 when no socket could be had.
  int port() const { return port_; }
  std::string portText() const { return std::to_string(port_); }

  // The door's call, as it arrives within the patience (not connected
  // when none did). Keys sent on it leave at once, as a terminal's do.
  Caller accept() {
    pollfd ready{fd_, POLLIN, 0};
    if (port_ == 0 || ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0)
      return Caller();
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    const int on = 1;
    if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return Caller(fd);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A program run as a child: in a directory, with the test's environment
// and the NAME=value entries given (which win over the test's), and, when
// a descriptor is given, with it as standard input and output. Killed when
// destroyed unless it has ended and been waited for.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
          const std::vector<std::string>& env = {}, int stdio = -1) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> entries = env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view name(*entry, std::strcspn(*entry, "="));
      bool given = false;
      for (const std::string& own : env) given = given || own.compare(0, name.size() + 1, std::string(name) + "=") == 0;
      if (!given) entries.emplace_back(*entry);
    }
    std::vector<char*> argv = pointers(words);
    std::vector<char*> envp = pointers(entries);
    pid_ = ::fork();
    if (pid_ != 0) return;
    // The child: only calls that are safe between fork and exec.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    if (stdio >= 0 && (::dup2(stdio, 0) < 0 || ::dup2(stdio, 1) < 0)) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ~Process() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }

  // The exit code (128 + N when ended by signal N), or -1 when the program
  // did not end within the patience (it is then killed).
  int wait(std::chrono::seconds patience = kPatience) {
    if (ended_) return exitCode_;
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (done < 0 || std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ended_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
  }

 private:
  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
};

// A scratch directory, removed with everything in it when destroyed.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessel-door-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  // Writes the bytes as the file of that name (its folders made first).
  void write(const std::string& name, std::string_view bytes) const {
    std::filesystem::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The file's bytes; empty when there is none.
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

// A DORINFO<n>.DEF for a caller with an ANSI terminal on COM1, the
// simplest drop file a door reads with -F.
inline std::string dorinfoFor(std::string_view callerName, int minutesLeft = 60) {
  std::string first(callerName.substr(0, callerName.find(' ')));
  std::string last(callerName.find(' ') == std::string_view::npos ? "" : callerName.substr(callerName.find(' ') + 1));
  return "TESSEL TEST BBS\r\nSYSOP\r\nONE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\n" + first + "\r\n" + last +
         "\r\nTESTVILLE\r\n1\r\n100\r\n" + std::to_string(minutesLeft) + "\r\n";
}

}  // namespace tessel::testing
