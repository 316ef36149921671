// The machine's FOSSIL driver: a resident serial driver that a program
// calls through software interrupt 14h (interface in fossil_interface.h),
// serving the lines behind the COM ports, driver port n - 1 for COM n. It
// owns an input and an output buffer for each port and does the flow
// control (CTS/RTS, XON/XOFF both ways) itself.
//
// Whoever builds it (the board) gives it the lines, a way to wait a moment
// (the board's idle) and the memory where it is resident; the board points
// vector 14h at call() and calls service() at its delivery points, where
// the driver moves bytes between its buffers and the lines.
//
// A port is served from initialise (04h) on: the first initialise asks for
// its line. Calls for a port that is not served (no line attached, or not
// initialised, or deinitialised since) change nothing, as int 14h did
// before the driver: initialise then gives no signature.
//
// The waiting functions wait while the line is up; when its carrier drops
// they return instead. Transmit with wait (01h) then gives the status with
// AH bit 7 (time-out) set and the character is not queued; receive with
// wait (02h) gives FFFFh. Both still serve what they can first: a byte the
// line delivered before it dropped is received, and room in the output
// buffer takes the character.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/chips/cpu.h"
#include "pc/drivers/fossil_interface.h"
#include "pc/drivers/fossil_port.h"

namespace pc {

class Line;

class FossilDriver {
 public:
  static constexpr int kPorts = 8;
  // Each port's buffers. Input: about a second of the fastest rate the
  // interface names (38400 baud, 3840 characters a second), as resident
  // drivers gave; the remote is held at three quarters, leaving a quarter
  // for what it has in flight. Output: as much, which holds a full screen
  // of ANSI text while the line pushes back.
  static constexpr uint16_t kInputSize = 4096;
  static constexpr uint16_t kOutputSize = 4096;

  // The line of driver port n, ready to use (a line that waits for its
  // caller has answered); nullptr when nothing is attached there or its
  // caller cannot come. Asked at the port's first initialise; the line
  // must live as long as the driver.
  using LineSource = std::function<Line*(int port)>;

  // identificationSegment: where in memory the driver keeps its name for
  // the information record, from offset 0 (a few dozen bytes that no
  // program uses).
  FossilDriver(LineSource lines, std::function<void()> waitAMoment, uint16_t identificationSegment);

  // The int 14h entry: the function in AH for the port in DX.
  void call(Registers& regs) {
    if (!answerQuickly(regs)) callInFull(regs);
  }
  // The status poll and the receive a program makes for every byte on a
  // quiet port (see FossilPort::quiet), answered in line with no call:
  // true when it answered.
  bool answerQuickly(Registers& regs) {
    if (regs.dx >= kPorts) [[unlikely]]
      return false;
    FossilPort& port = ports_[regs.dx];
    if (!port.quiet()) return false;
    if (regs.ah() == fossil::function::kStatus) {
      regs.ax = port.quietStatus();
      return true;
    }
    if (regs.ah() == fossil::function::kReceiveWaiting && port.takesQuickly()) {
      regs.ax = port.takeQuickly();
      return true;
    }
    return false;
  }
  // The call that answerQuickly did not answer: the other calls on a quiet
  // port, then every call on a port that is not.
  [[gnu::noinline]] void callInFull(Registers& regs);

  // Delivery-point work: each port's line flushed, output sent as far as
  // the line and flow control let it, input taken while its buffer has
  // room. True when input came.
  bool service();
  // Whether a line holds input a port would take now (no need to wait).
  bool serviceDue() const;
  // The lines' host descriptors to wait on in an idle call; input only
  // while the port takes it.
  void addPollFds(std::vector<pollfd>& fds) const;
  // Sends what the buffers hold as far as the lines take it (at the end).
  void flush();

 private:
  // The function in full, ending in the port's settle.
  [[gnu::noinline]] void serve(Registers& regs);
  FossilPort* portFor(const Registers& regs);
  // Serves the port until ready() holds; false when the carrier dropped
  // first.
  bool waitUntil(FossilPort& port, bool (FossilPort::*ready)() const);
  uint16_t readBlock(FossilPort& port, const Registers& regs);
  uint16_t writeBlock(FossilPort& port, const Registers& regs);
  uint16_t copyInformation(const FossilPort& port, const Registers& regs) const;

  LineSource lines_;
  std::function<void()> waitAMoment_;
  uint16_t identificationSegment_;
  std::vector<FossilPort> ports_;
};

}  // namespace pc
