// The line behind a COM port: the modem and the wire, backed by a host
// connection (TCP with or without telnet, an inherited descriptor, standard
// input and output, a serial tty, a pseudo-terminal) or, for tests, memory.
//
// Everything is non-blocking: reads return what is there, writes take what
// fits. A line that cannot take more lowers CTS; it reads from the host only
// while its reader wants bytes, so the host connection sees back-pressure
// instead of data loss.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The machine's local time in microseconds (see chips/clock.h), as the board
// hands it to its lines.
using LocalTimeSource = int64_t (*)();

// How a line waits for its caller: until fd (-1 for none) has one of the
// events, or timeoutMillis (-1: no limit) has passed; false when the wait
// itself failed, with errno. The board's wait serves its console meanwhile,
// so that the sysop sees the door waiting; pc::waitForHost serves nothing.
using CallerWait = bool (*)(int fd, short events, int timeoutMillis);

// The modem status lines as bits of Line::modemLines(), in the places a
// UART's modem status register gives them.
namespace modem_line {
inline constexpr uint8_t kCts = 0x10;  // clear to send: room for more output
inline constexpr uint8_t kDsr = 0x20;  // data set ready
inline constexpr uint8_t kRi = 0x40;   // ring indicator
inline constexpr uint8_t kDcd = 0x80;  // carrier: the connection is open
}  // namespace modem_line

class Line {
 public:
  virtual ~Line() = default;

  // Takes up to max received bytes; 0 when none are waiting. Reads from the
  // host only when called, so a reader that stops calling holds the peer back.
  virtual std::size_t read(uint8_t* buffer, std::size_t max) = 0;
  // Whether a received byte is waiting (reading from the host if need be).
  virtual bool readable() = 0;
  // Received bytes the line holds already: read() hands them over without
  // asking the host.
  virtual std::size_t bufferedInput() const { return 0; }
  // Drops every received byte that has reached the machine's side of the
  // wire by now: those the line holds and those the host holds for it.
  // Bytes that arrive later are read as usual.
  virtual void discardInput() {}
  // Queues bytes for the peer; returns how many were taken (fewer when the
  // line is full: it then lowers CTS until it has room again).
  virtual std::size_t write(const uint8_t* data, std::size_t count) = 0;
  // Pushes queued bytes to the host as far as it takes them.
  virtual void flush() {}
  // Bytes queued and not yet taken by the host.
  virtual std::size_t pendingOutput() const { return 0; }

  // The modem status lines at once (modem_line bits): the UART and the
  // FOSSIL driver read all four on each status query, so a line answers
  // them in one call.
  virtual uint8_t modemLines() const = 0;
  // A line that counts its state changes moves stateChanges() (wrapping)
  // whenever modemLines() or bufferedInput() may answer otherwise, so that
  // a reader keeps their answers while it stands (what a reader takes
  // through an FdLine's input window is its own to know); one that does
  // not count them is asked each time.
  bool countsStateChanges() const { return countsStateChanges_; }
  uint32_t stateChanges() const { return stateChanges_; }
  bool carrier() const { return (modemLines() & modem_line::kDcd) != 0; }
  bool clearToSend() const { return (modemLines() & modem_line::kCts) != 0; }
  bool dataSetReady() const { return (modemLines() & modem_line::kDsr) != 0; }
  bool ringIndicator() const { return (modemLines() & modem_line::kRi) != 0; }
  // Modem control lines. Dropping DTR hangs up (the connection closes).
  virtual void setDtr(bool on) = 0;
  virtual void setRts(bool on) { (void)on; }
  // Line speed and framing (used by serial ttys).
  virtual void setLineSettings(uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
    (void)baud, (void)dataBits, (void)parity, (void)stopBits;
  }
  virtual void sendBreak() {}

  // Host descriptor to wait on in the idle call, or -1; with the events
  // (POLLIN, POLLOUT) the line is waiting for now.
  virtual int pollFd() const { return -1; }
  virtual short pollEvents() const { return 0; }
  // What the board's poll of pollFd() for pollEvents() found. Every look of
  // the board at its lines starts with one, so a line over a descriptor
  // reads from the host only when the poll said it has input, and a wake-up
  // with nothing for it costs no read.
  virtual void notePolled(const pollfd& polled) { (void)polled; }
  // Bytes the line has taken from its writer and handed to its reader so
  // far (wrapping), by which the board paces its looks at the host while a
  // transfer runs.
  virtual uint64_t bytesMoved() const { return 0; }
  // The local time of the line's next scripted event (the loopback line's
  // peer), for which the idle call wakes.
  virtual std::optional<int64_t> nextEventAt() const { return std::nullopt; }

  // Whether the line's caller is there, or it has none to wait for. A
  // listening TCP line and a pseudo-terminal wait for theirs in answer(),
  // which the machine calls when the program first touches the COM port's
  // UART; until then the line is left alone.
  virtual bool answered() const { return true; }
  // Waits for the caller with wait (below); false with a message when none
  // can come. A termination request ends the wait, and the program with it.
  virtual bool answer(std::string& error, CallerWait wait) {
    (void)error, (void)wait;
    return true;
  }

  // The board gives each line it attaches the machine's local time; a line
  // that schedules its own events by that time (the loopback line) keeps it.
  virtual void setLocalTimeSource(LocalTimeSource localTime) { (void)localTime; }

 protected:
  Line() = default;
  explicit Line(bool countsStateChanges) : countsStateChanges_(countsStateChanges) {}
  void noteStateChange() { ++stateChanges_; }

 private:
  bool countsStateChanges_ = false;
  uint32_t stateChanges_ = 0;
};

}  // namespace pc
