// Test support: the sysop's terminal played by tmux (a session running a
// shell command, keys pressed into it, its screen read back), and a caller
// on raw TCP that keeps what the door sends.
#pragma once

#include <string>

namespace support {

// Runs a shell command and returns what it printed.
std::string shell(const std::string& command);

class TmuxSession {
 public:
  // Each session has a server of its own: a new session on the socket of
  // one just killed may reach that server while it is still going away.
  explicit TmuxSession(const std::string& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  void press(const std::string& key);
  std::string screen();
  // Waits until the screen shows text; false when it never did.
  bool waitFor(const std::string& text);

 private:
  std::string tmux() const { return "tmux -L " + socket_; }
  std::string socket_;
};

class TcpCaller {
 public:
  // Connects to the door's listening line on the loopback port.
  explicit TcpCaller(int port);
  // The connection a door's host made, taken from a listening socket.
  static TcpCaller acceptedOn(int listener);
  ~TcpCaller();
  TcpCaller(TcpCaller&& other) noexcept;
  TcpCaller(const TcpCaller&) = delete;
  TcpCaller& operator=(const TcpCaller&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(const std::string& bytes);
  // Takes what has arrived; true once the door has closed the line.
  bool take();
  bool waitFor(const std::string& text);
  const std::string& received() const { return received_; }

 private:
  TcpCaller() = default;
  int fd_ = -1;
  std::string received_;
};

// A socket listening on a free loopback port; its port in port.
int listenOnLoopback(int& port);

}  // namespace support
