// A line over host descriptors (a socket, a tty, standard input and output,
// a pseudo-terminal's master).
//
// The descriptors are non-blocking. Input is read from the host into a small
// buffer only when the reader asks, the buffer is empty and the board's
// last poll said the host has some, so a reader that stops reading holds
// the peer back. Output collects in a buffer that goes to
// the host when it is full and at flush(); while it is full CTS is low. The
// UART's transmitter puts its bytes straight into that buffer through the
// output window, as a one-byte write() would, and its receiver takes what
// the input buffer holds through the input window.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/lines/byte_window.h"
#include "pc/lines/line.h"

namespace pc {

class FdLine : public Line {
 public:
  static constexpr std::size_t kInputCapacity = 16 * 1024;
  static constexpr std::size_t kOutputCapacity = 64 * 1024;

  ~FdLine() override = default;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  std::size_t read(uint8_t* buffer, std::size_t max) override;
  bool readable() override;
  std::size_t bufferedInput() const override { return input_.size(); }
  void discardInput() override;
  std::size_t write(const uint8_t* data, std::size_t count) override;
  void flush() override;
  std::size_t pendingOutput() const override { return outEnd() - outHead_; }
  // Where a writer of single bytes may put them in the output buffer: the
  // room a one-byte write() would take straight, and none while the line
  // encodes its output (bytes per byte above 1) or discards it.
  ByteWindow& outputWindow() { return window_; }
  // The input the line holds, which a reader may take straight (moving
  // next on) as read() would hand it over; it never reads from the host.
  ByteWindow& inputWindow() { return input_; }

  // Carrier and DSR while the connection is open; CTS while there is room
  // (see hasRoom: output to a line that is gone never holds the sender).
  uint8_t modemLines() const override {
    using namespace modem_line;
    return static_cast<uint8_t>((connectionOpen() ? kDcd | kDsr : 0) | (hasRoom() ? kCts : 0));
  }
  void setDtr(bool on) override;

  int pollFd() const override;
  short pollEvents() const override;
  void notePolled(const pollfd& polled) override;
  uint64_t bytesMoved() const override { return hostBytes_ + pendingOutput() - bufferedInput(); }

 protected:
  // The line reads inFd and writes outFd (the same descriptor but for
  // standard input and output); -1 for a line whose connection comes later
  // (see takeDescriptors). An owned descriptor is closed with the line; one
  // that is not is left open, with its file status flags restored.
  FdLine(int inFd, int outFd, bool owned);

  // One host read or write, as read(2)/write(2) report it.
  virtual ssize_t hostRead(uint8_t* buffer, std::size_t max);
  virtual ssize_t hostWrite(const uint8_t* data, std::size_t count);
  // Fills the empty input buffer from one host read of at most most bytes;
  // returns how many bytes the host gave.
  virtual std::size_t fillInput(std::size_t most);
  // Whether the bytes on the host connection are telnet's (for the trace).
  virtual bool speaksTelnet() const { return false; }
  // Whether the line would read from the host now if asked.
  virtual bool wantsInput() const { return input_.size() == 0; }
  // Queues what fits of the caller's bytes; returns how many were taken.
  virtual std::size_t queue(const uint8_t* data, std::size_t count);
  // Ends the connection for good once the queued output has gone.
  virtual void hangUp();
  // What the connection's end does to the descriptors: closes them.
  virtual void release();
  // Puts back what the line changed on descriptors it does not own (their
  // file status flags), before it leaves them.
  virtual void restoreHostState();

  // One host read into buffer: the byte count, 0 when nothing is waiting or
  // the input has ended (the end is recorded).
  std::size_t receive(uint8_t* buffer, std::size_t max);
  // Appends to the input buffer (the decoded bytes of a protocol layer).
  void queueInput(const uint8_t* data, std::size_t count);
  // Appends to the output buffer whatever its room (protocol answers).
  void queueOutput(const uint8_t* data, std::size_t count);
  std::size_t outputRoom() const {
    const std::size_t pending = FdLine::pendingOutput();  // no virtual call
    return pending < kOutputCapacity ? kOutputCapacity - pending : 0;
  }
  // Ends the line for the destructor of the concrete line (whose host I/O
  // and hang-up are still its own there): sends what is queued, finishes a
  // hang-up, closes an owned descriptor, leaves any other open.
  void endLine();
  void closeDescriptors();
  void forgetDescriptors() {
    inFd_ = outFd_ = -1;
    openWindow();
  }
  // Takes the descriptors of a line made without them (-1), once its
  // connection is there.
  void takeDescriptors(int inFd, int outFd);

  bool connected() const { return inFd_ >= 0 && !hangingUp_; }
  bool canSend() const { return outFd_ >= 0 && !outputFailed_; }
  // The line's own carrier (the connection is open both ways) and CTS
  // (room for one caller byte, or output that is dropped anyway).
  bool connectionOpen() const { return connected() && !inputEnded_ && !outputFailed_; }
  bool hasRoom() const { return discarding() || outputRoom() >= bytesPerByte_; }
  int inFd() const { return inFd_; }
  int outFd() const { return outFd_; }
  bool owned() const { return owned_; }
  // The most output bytes one caller byte can become (telnet: 2).
  void setBytesPerByte(std::size_t bytes) {
    bytesPerByte_ = bytes;
    openWindow();
  }

 private:
  bool discarding() const { return !connected() || !canSend(); }
  // Moves the queued output to the buffer's start, and grows the buffer
  // when it and count more bytes do not fit.
  void makeRoom(std::size_t count);
  void dropInput() {
    input_.next = input_.end = in_.data();
    noteStateChange();
  }
  void dropOutput() {
    outHead_ = 0;
    setOutEnd(0);
  }
  // The end of the queued output, kept as the output window's next byte.
  std::size_t outEnd() const { return static_cast<std::size_t>(window_.next - out_.data()); }
  void setOutEnd(std::size_t end) {
    window_.next = out_.data() + end;
    openWindow();
  }
  // Sets the window's end after a change of the buffer or of the line's
  // state: the buffer's end or the capacity less one byte (a write that
  // fills the buffer goes the full way, which flushes it), whichever is
  // nearer.
  void openWindow();
  void finishHangUp();
  // Sends queued output until it has gone or the host stops taking it, for a
  // line that is about to end: waits only while the host makes progress,
  // and a few seconds in all.
  void drainOutput();

  int inFd_;
  int outFd_;
  bool owned_;
  int savedInFlags_ = -1;
  int savedOutFlags_ = -1;

  std::vector<uint8_t> in_;
  ByteWindow input_;          // the bytes in_ holds for the reader
  std::vector<uint8_t> out_;  // queued output is out_[outHead_, outEnd())
  std::size_t outHead_ = 0;
  ByteWindow window_;
  std::size_t bytesPerByte_ = 1;

  // Whether the host may hold input: set when a poll of the input says so
  // (or polled only the output), cleared when a read finds the host's
  // input taken (a short read or none at all). A line that no poll has
  // told of (one read on its own, as a test does) always asks the host.
  bool hostMayHaveInput_ = true;
  bool toldByPolls_ = false;
  uint64_t hostBytes_ = 0;  // read from and written to the host so far
  bool inputEnded_ = false;
  bool outputFailed_ = false;
  bool dtr_ = false;
  bool hangingUp_ = false;
};

}  // namespace pc
