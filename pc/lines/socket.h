// A line over a connected stream socket: the raw bytes of a TCP connection
// (or of a socket the host handed down).
#pragma once

#include <memory>
#include <string>

#include "pc/lines/fd.h"

namespace pc {

class SocketLine : public FdLine {
 public:
  SocketLine(int fd, bool owned) : FdLine(fd, fd, owned) {}
  ~SocketLine() override;

  // A line made without its socket (-1) takes its caller from a listening
  // socket when answered; where names the port in messages. Until then it
  // waits on the listening socket.
  void awaitCaller(int listener, std::string where);
  bool answered() const override { return listener_ < 0; }
  bool answer(std::string& error, CallerWait wait) override;
  int pollFd() const override { return answered() ? FdLine::pollFd() : listener_; }
  short pollEvents() const override;

 protected:
  ssize_t hostRead(uint8_t* buffer, std::size_t max) override;
  ssize_t hostWrite(const uint8_t* data, std::size_t count) override;
  // A hang-up ends the connection itself, also for the other holders of an
  // inherited socket.
  void release() override;

 private:
  int listener_ = -1;
  std::string where_;
};

// A stream socket, raw: a connected one, or -1 for one that awaits its
// caller (SocketLine::awaitCaller). An owned socket is closed with the line;
// any other only when the line hangs up.
std::unique_ptr<SocketLine> makeSocketLine(int fd, bool owned);

// Sends small writes at once: a TCP line gathers output itself and flushes
// it when it should go.
void sendWithoutDelay(int fd);

}  // namespace pc
