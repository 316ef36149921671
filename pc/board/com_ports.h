// The machine's COM ports: what TESSEL_COMn says is attached, and the UARTs
// at their base addresses on their lines, wired to their IRQs.
#pragma once

#include <poll.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/chips/uart.h"
#include "pc/io/fast_path.h"
#include "pc/lines/line.h"

namespace pc {

class Pic;

// Hands the line what the poll of its descriptor among fds found, if it
// was polled.
void notePolled(Line& line, const std::vector<pollfd>& fds);

// One COM port's setting: "LINESPEC[,uart=8250|16450|16550|16550a]
// [,base=0xNNN][,irq=N][,utf8][,txburst]". The line spec may hold commas of
// its own ("tcp-listen:2323,raw"); only trailing uart=, base=, irq=, utf8
// and txburst items are the port's (utf8: the caller's terminal speaks
// UTF-8, utf8_line.h; txburst: the port's driver is to fill the transmit
// FIFO at each transmitter-empty interrupt, see transmitBurstConfigured in
// pc/io/io.h).
// Defaults: a 16550A at the port's standard address and IRQ
// (3F8h, 2F8h, 3E8h, 2E8h, 4220h, 4228h, 5220h, 5228h; IRQ 4, 3, 4, 3, 3,
// 3, 3, 3).
struct ComPortSettings {
  std::string lineSpec;  // empty when the value holds only port items
  UartType uart = UartType::k16550A;
  uint16_t base = 0;
  uint8_t irq = 0;
  bool utf8 = false;
  bool transmitBurst = false;
};

// Parses the setting of COM port index (0..7); false with a message when
// an item is malformed.
bool parseComPort(std::string_view value, int index, ComPortSettings& settings, std::string& error);
// A COM port's setting and line: the given line, or the one its line spec
// names (built here); false with a message.
bool openComPort(const std::string& value, int index, ComPortSettings& settings, std::shared_ptr<Line>& line,
                 std::string& error);

class ComPorts {
 public:
  // How the ports tell the sysop of a line whose caller cannot come or an
  // IRQ that no UART drives.
  using Report = void (*)(std::string_view message);

  // Power-on hands the ports the board's shortcut to keep current, where
  // their reports go and how a line waits for its caller.
  ComPorts(UartShortcut& shortcut, Report report, CallerWait wait)
      : shortcut_(shortcut), report_(report), wait_(wait) {}
  ComPorts(const ComPorts&) = delete;
  ComPorts& operator=(const ComPorts&) = delete;
  // The shortcut goes with the UARTs.
  ~ComPorts();

  // Puts a UART of the settings' type on the line at the settings' base. A
  // line that waits for its caller gets its UART when the program first
  // touches the port's registers, once the caller is there; a line whose
  // caller cannot come is then reported on standard error and the port is
  // left without a UART.
  void attach(int index, const ComPortSettings& settings, std::shared_ptr<Line> line);
  Line* line(int index) const { return ports_[index].line.get(); }
  // Whether the setting of the port at this base address has txburst.
  bool transmitBurstAt(uint16_t base) const;

  // A program's read or write of a UART register at the port address; then
  // the UART's IRQ follows its interrupt output. False when no COM port
  // answers there.
  bool read(uint16_t address, Pic& pic, uint8_t& value) {
    Port* port = portAt(address);
    if (port == nullptr) return false;
    value = port->uart->read(static_cast<uint8_t>(address - port->base));
    followInterrupt(pic, *port);
    return true;
  }
  bool write(uint16_t address, uint8_t value, Pic& pic) {
    Port* port = portAt(address);
    if (port == nullptr) return false;
    port->uart->write(static_cast<uint8_t>(address - port->base), value);
    followInterrupt(pic, *port);
    return true;
  }
  // After an access to the UART portAt found last, reached the short way:
  // what read() and write() do after the register access.
  void finishAccess(Pic& pic) { followInterrupt(pic, *lastPort_); }
  // Whether a UART holds bytes for its line; the transmitters' share of a
  // delivery point, sending them. With followIrqs false (the CPU holds
  // interrupts, so nothing could take one now) the IRQ lines are left for
  // followHeldIrqs at the end of the access: a THR-empty source that the
  // access clears again then never reaches the controllers, which would
  // have withdrawn its request anyway.
  bool holdsOutput() const { return (shortcut_.gate.word & UartShortcut::kOutputHeld) != 0; }
  void transmit(Pic& pic, bool followIrqs);
  bool irqsHeld() const { return shortcut_.irqsBehind != 0; }
  void followHeldIrqs(Pic& pic);
  // Delivery-point work of every UART, then their IRQ lines; true when a
  // UART took bytes from its line.
  bool service(Pic& pic);

  // Whether a UART has work that needs no waiting for the host.
  bool serviceDue();
  // Adds the lines' host descriptors to wait on in the idle call; input is
  // waited for only while the UART takes it.
  void addPollFds(std::vector<pollfd>& fds) const;
  // Hands each line what the poll of those descriptors found.
  void notePolled(const std::vector<pollfd>& fds) const;
  // The bytes the ports' lines have moved so far (Line::bytesMoved).
  uint64_t bytesMoved() const;
  // The local time of the lines' next scripted event, if any.
  std::optional<int64_t> nextLineEventAt() const;
  // Whether a line uses the descriptor (the console must not share it).
  bool usesFd(int fd) const;
  // The program unmasked these IRQs (bit n: IRQ n) at the interrupt
  // controllers. One that no COM port's UART drives, while a UART drives
  // another, is a configuration whose IRQ differs from the line's wiring:
  // the program gets no interrupts from its port. Said once on standard
  // error, so that a sysop can find why the call is dead.
  void noteUnmasked(uint16_t irqs);
  // Pushes queued output to the host (at the end of the program).
  void flush();

 private:
  struct Port {
    std::shared_ptr<Line> line;
    std::optional<Uart> uart;  // kept in place: every port access reaches it
    UartType type = UartType::k16550A;
    uint16_t base = 0;
    uint8_t irq = 0;
    bool transmitBurst = false;
  };
  // The COM port whose registers include the address; nullptr when none
  // does. A program works one port at a time: the last one found is tried
  // first.
  Port* portAt(uint16_t address) {
    if (lastPort_ != nullptr && static_cast<uint16_t>(address - lastPort_->base) < 8) return lastPort_;
    return findPort(address);
  }
  Port* findPort(uint16_t address);
  unsigned indexOf(const Port& port) const { return static_cast<unsigned>(&port - ports_.data()); }
  uint8_t bitOf(const Port& port) const { return static_cast<uint8_t>(1u << indexOf(port)); }
  // Puts the port's UART on its line.
  void fitUart(Port& port);
  // Waits for the caller of a port whose line has not answered yet and puts
  // its UART on the line; false (and the port is gone) when none can come.
  bool answer(Port& port);
  // After the port's UART was accessed or served: when its interrupt output
  // changed, drives its IRQ from the outputs of the UARTs wired to it (a
  // shared IRQ is high while any of them drives it).
  void followInterrupt(Pic& pic, Port& port) {
    if (port.uart->interruptChanged()) driveIrq(pic, port);
  }
  void driveIrq(Pic& pic, Port& port);

  std::array<Port, kComPortCount> ports_;
  UartShortcut& shortcut_;
  Report report_;
  CallerWait wait_;
  Port* lastPort_ = nullptr;  // the port portAt found last
  // How many UARTs drive each IRQ high.
  std::array<uint8_t, 16> driving_{};
  bool toldUnwiredIrq_ = false;
};

}  // namespace pc
