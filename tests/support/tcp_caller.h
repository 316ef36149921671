// Test support: a caller on raw TCP that keeps what the door sends; it
// connects to the door's listening line or takes the connection a door's
// host made.
#pragma once

#include <string>

namespace support {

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
