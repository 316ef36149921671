// Test support: a caller on raw TCP, which connects to the door's listening
// line and keeps what the door sends.
#pragma once

#include <string>

namespace support {

class TcpCaller {
 public:
  // Connects to the loopback port, trying again until the door listens.
  explicit TcpCaller(int port);
  ~TcpCaller();
  TcpCaller(const TcpCaller&) = delete;
  TcpCaller& operator=(const TcpCaller&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(const std::string& bytes);
  // Takes what has arrived; true once the door has closed the line.
  bool take();
  // Takes what arrives until it holds text; false when it never did.
  bool waitFor(const std::string& text);
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  std::string received_;
};

}  // namespace support
