// An 8250-family UART on a line: the chip's eight registers as a program
// reads and writes them at base + 0..7, and the work the machine does for
// the chip at delivery points.
//
// Types, as a detection routine tells them apart:
//   8250B   no scratch register (writes to +7 are lost, reads give FFh);
//   16450   ("8250A/16450") scratch register, no FIFO (FCR writes are
//           ignored, IIR bits 6..7 read 00);
//   16550   a FIFO that does not work: while FCR bit 0 is set IIR bits
//           6..7 read 10, and the chip goes on as a 16450;
//   16550A  16-byte receive and transmit FIFOs, trigger levels 1/4/8/14,
//           IIR bits 6..7 read 11 while enabled, character time-out.
//
// Registers: +0 RBR/THR (divisor low while LCR bit 7), +1 IER (divisor
// high), +2 IIR (read) / FCR (write), +3 LCR, +4 MCR, +5 LSR, +6 MSR,
// +7 scratch.
//
// The line behind the chip:
// - A THR byte goes to Line::write at the next delivery point, the
//   shortest time a transmitter can take, and THRE sets again then; a byte
//   the line does not take waits in THR (or the transmit FIFO) with THRE
//   clear and goes out at a later service. A line with an output window
//   takes a byte written to an empty THR into the window at once: every
//   register access comes after a delivery point, so no program can tell,
//   and THRE still sets at the next one.
// - Input is taken from Line::read only while the chip has room (one byte,
//   or the FIFO's sixteen) and RTS (MCR bit 1) is up, so the host
//   connection is held back instead of losing data: at a service, and,
//   from what the line already holds, at a register access that finds the
//   chip's receiver empty (bytes keep arriving while a program reads the
//   chip, as on a fast line).
// - MSR follows the line's CTS, DSR, RI and DCD at each service; DTR and
//   RTS go to the line when MCR changes them; a divisor or framing change
//   reaches Line::setLineSettings(115200 / divisor, data bits 5..8, parity
//   0 none / 1 odd / 2 even / 3 mark / 4 space, stop bits 1..2) when LCR is
//   next written with bit 7 clear; setting LCR bit 6 sends a break.
// - A receive FIFO reset (FCR bit 1 with the FIFO on) drops what the chip
//   holds and what the line has received by then (Line::discardInput):
//   the host keeps back only what the chip could not take, which on the
//   wire would have been lost already.
// - Loopback (MCR bit 4): THR comes back to RBR, DTR/RTS/OUT1/OUT2 drive
//   DSR/CTS/RI/DCD, and nothing reaches the line (it keeps its DTR and RTS).
//
// The chip's interrupt output reaches the bus only while OUT2 (MCR bit 3)
// is set. IIR shows the highest pending enabled source: line status 06h,
// received data 04h or character time-out 0Ch, THR empty 02h (cleared by
// the IIR read that shows it, by a THR write, and set again when THR
// empties or IER bit 1 is enabled while THR is empty), modem status 00h;
// 01h when none is pending.
//
// The register accesses a driver makes for every byte are in line, in
// uart_register_access.h, which this header includes at its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/chips/attention_gate.h"
#include "pc/chips/uart_registers.h"
#include "pc/lines/byte_window.h"

namespace pc {

class Line;

enum class UartType : uint8_t { k8250B, k16450, k16550, k16550A };

class Uart {
 public:
  // A chip as the BIOS leaves it: 9600 baud (divisor 12), 8 data bits, no
  // parity, one stop bit, DTR and RTS up (they are put on the line now),
  // OUT2 and interrupts off, FIFO off.
  Uart(UartType type, Line& line);
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  // The register at base + offset (0..7), with the chip's side effects.
  // Input the line already holds is taken first, so a read never misses a
  // byte that has arrived.
  uint8_t read(uint8_t offset);
  void write(uint8_t offset, uint8_t value);
  // The same for the board's short way to the registers, which tests the
  // interrupt line afterwards only as the returned effect allows:
  // - any offset may be given; one of 8 or more returns kElsewhere and
  //   touches nothing, so chip may be null when the offset cannot be the
  //   chip's;
  // - unlike read and write, these do not take the line's arrived input:
  //   the caller does, when the attention gate says it is due;
  // - the effect never understates: kNone means no interrupt source
  //   changed, kLowers that sources were only cleared, kAny anything.
  enum class LineEffect : uint8_t { kElsewhere, kNone, kLowers, kAny };
  static LineEffect readAt(Uart* chip, uint32_t offset, uint8_t& value);
  static LineEffect writeAt(Uart* chip, uint32_t offset, uint8_t value);

  // A block of THR writes (REP OUTSB) that the board's short way takes at
  // once, each write counted as its delivery point: with THR and the
  // transmit FIFO empty, as many bytes as the FIFO holds go straight into
  // the output window, as that many writes would put them there (each
  // delivery point between two of them sends the byte before). Returns how
  // many; 0, touching nothing, while DLAB or loopback is set, without a
  // working FIFO, with THR not empty or with too little room in the window:
  // the caller then writes the bytes one at a time.
  std::size_t writeTransmitterBlock(const uint8_t* bytes, std::size_t count);

  // The delivery-point work: flushes the line, sends what waits in THR,
  // takes input, follows the modem status lines and raises the character
  // time-out when a service brings nothing while bytes sit in the FIFO.
  // True when it took bytes from the line.
  bool service();
  // The transmitter's delivery-point work: THR (and the transmit FIFO) to
  // the line as far as it takes them.
  [[gnu::always_inline]] void transmit() {
    if (thrSent_ && held_.empty()) {  // the byte went to the output window at its write
      thrSent_ = false;
      lineStatus_ |= kTransmitterIdle;
      setSource(kThrEmptyBit, true);
      return;
    }
    transmitHeld();
  }
  // The room in the line's output buffer that the transmitter fills
  // straight, when the line has one (the line's write() would take each
  // byte there the same way); without one every byte goes through write().
  void setOutputWindow(ByteWindow& window) { output_ = &window; }
  // The input the line holds, which the receiver takes straight at a
  // register access (the line's read() would hand over the same bytes);
  // nullptr: the receiver reads through read().
  void setInputWindow(ByteWindow* window) { input_ = window; }
  // The board's attention gate. outputBit is raised whenever THR or the
  // transmit FIFO takes a byte, and the board lowers it once its next
  // delivery point has sent the byte. arrivedInputBit is raised exactly
  // while the receiver is empty and the line holds input for it.
  void setAttention(AttentionGate& gate, uint64_t outputBit, uint64_t arrivedInputBit) {
    gate_ = &gate;
    outputBit_ = AttentionGate::raised(outputBit);
    arrivedInputBit_ = arrivedInputBit;
  }
  // Moves the line's held input into the receiver when it is empty and
  // input is waiting (arrivedInputBit raised); otherwise does nothing.
  void takeArrivedInputIfDue() {
    if (refillDue_) [[unlikely]]
      takeArrivedInput();
  }

  // The chip's interrupt line is up while OUT2 is set and an enabled source
  // is pending. interruptChanged tells whether it differs from what the IRQ
  // last saw; followInterrupt records the line for the IRQ and returns it
  // (the COM ports drive the IRQ with it).
  bool interruptChanged() const { return interruptLine() != interruptFollowed_; }
  // interruptChanged, cheaper, after an access of the given effect.
  bool interruptChangedBy(LineEffect effect) const {
    if (effect == LineEffect::kLowers) return interruptFollowed_ && !interruptLine();
    return effect == LineEffect::kAny && interruptChanged();
  }
  bool followInterrupt() { return interruptFollowed_ = interruptLine(); }
  // Whether the chip would take input from the line now.
  bool wantsInput() const;
  // Whether a service now would bring a change without waiting for the
  // host: input the line already holds while the chip takes it, or
  // received bytes still waiting for their time-out.
  bool serviceDue();

 private:
  // Up to sixteen bytes, oldest first.
  class ByteQueue {
   public:
    uint8_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    uint8_t front() const { return bytes_[head_]; }
    void push(uint8_t byte) { bytes_[(head_ + count_++) % kCapacity] = byte; }
    uint8_t pop() {
      uint8_t byte = bytes_[head_];
      head_ = static_cast<uint8_t>((head_ + 1) % kCapacity);
      --count_;
      return byte;
    }
    void replaceNewest(uint8_t byte) { bytes_[(head_ + count_ - 1) % kCapacity] = byte; }
    void clear() { head_ = count_ = 0; }
    // Room for up to sixteen bytes at the front of the emptied queue, and
    // how many of them were filled.
    uint8_t* emptiedStorage() {
      clear();
      return bytes_;
    }
    void filled(std::size_t count) { count_ = static_cast<uint8_t>(count); }

   private:
    static constexpr std::size_t kCapacity = uart_reg::kFifoSize;
    uint8_t bytes_[kCapacity] = {};
    uint8_t head_ = 0, count_ = 0;
  };

  // LSR's THRE and TEMT: the model sets and clears them together, as a
  // byte leaves THR for the line whole.
  static constexpr uint8_t kTransmitterIdle = uart_reg::lsr::kThre | uart_reg::lsr::kTemt;

  // The interrupt sources, one bit each in priority order, highest first.
  enum Source : uint8_t {
    kLineStatusBit = 0x01,    // line errors held in LSR
    kReceivedDataBit = 0x02,  // received bytes at the trigger level
    kTimeoutBit = 0x04,       // character time-out
    kThrEmptyBit = 0x08,      // THR empty, not yet acknowledged
    kModemStatusBit = 0x10,   // MSR deltas
    kNoSourceBit = 0x20,      // always set: the lowest bit when none is
  };

  void transmitHeld();
  uint8_t readRegister(uint8_t offset);
  void writeRegister(uint8_t offset, uint8_t value);
  bool loopback() const { return mcr_ & uart_reg::mcr::kLoop; }
  bool fifoWorks() const { return capacity_ > 1; }
  void setSource(uint8_t bit, bool on) {
    sources_ = static_cast<uint8_t>(on ? sources_ | bit : sources_ & ~bit);
  }
  // The received-data source and LSR's DR after the FIFO's level or
  // trigger changed.
  void followReceivedLevel() {
    setSource(kReceivedDataBit, received_.size() >= receiveTrigger_);
    lineStatus_ = static_cast<uint8_t>((lineStatus_ & ~uart_reg::lsr::kDr) |
                                       (received_.empty() ? 0 : uart_reg::lsr::kDr));
  }
  // After the receiver or lineHolds_ changed: one flag for the accesses.
  void followRefill() {
    refillDue_ = lineHolds_ && received_.empty();
    refillDue_ ? gate_->raise(arrivedInputBit_) : gate_->lower(arrivedInputBit_);
  }
  // The highest enabled source raised, as IIR shows it; and the interrupt
  // line, worked out from the sources when asked: most accesses change
  // none of them.
  uint8_t pendingSource() const;
  bool interruptLine() const { return (sources_ & lineSources_) != 0; }
  // The sources that drive the line: those IER enables, while OUT2 is set.
  void followLineSources() {
    lineSources_ = (mcr_ & uart_reg::mcr::kOut2) ? static_cast<uint8_t>(enabled_ & ~kNoSourceBit) : 0;
  }
  uint8_t readLineStatus();
  uint8_t readInterruptId();
  uint8_t readReceiver();
  uint8_t readModemStatus();
  // A THR write: to the line, or in loopback back to the receiver.
  void writeTransmitter(uint8_t value);
  void loopBack(uint8_t value);
  void writeInterruptEnable(uint8_t value);
  void writeFifoControl(uint8_t value);
  void writeLineControl(uint8_t value);
  void writeModemControl(uint8_t value);
  void receive(uint8_t byte);
  void clearReceiveFifo();
  // The receive FIFO reset (FCR bit 1): the chip's bytes and the line's.
  void resetReceiver();
  void clearTransmitFifo();
  void sendHeld();
  bool takeInput();
  // Moves received bytes from the line into the chip while it takes them;
  // returns how many.
  std::size_t receiveFromLine();
  // What the line holds, into the emptied receiver, at a register access.
  void takeArrivedInput();
  void noteRefillDue() {
    refillDue_ = true;
    gate_->raise(arrivedInputBit_);
  }
  void putLineControlsOnLine();
  void setModemStatus(uint8_t lines);

  UartType type_;
  Line& line_;
  ByteWindow noOutputWindow_;  // never has room
  ByteWindow* output_ = &noOutputWindow_;
  ByteWindow* input_ = nullptr;
  AttentionGate unwatched_;  // the gate of a chip nobody watches
  AttentionGate* gate_ = &unwatched_;
  uint64_t outputBit_ = 0, arrivedInputBit_ = 0;
  uint16_t divisor_ = 12;
  uint8_t ier_ = 0, lcr_ = uart_reg::lcr::kWls, mcr_ = uart_reg::mcr::kDtr | uart_reg::mcr::kRts,
          scratch_ = 0;
  uint8_t msr_ = 0;
  uint8_t lastReceived_ = 0;
  bool fifoEnabled_ = false;
  uint8_t fifoBits_ = 0;  // IIR bits 6..7
  // Bytes the receiver and transmitter hold: 1, or 16 with a working FIFO;
  // received bytes that raise the received-data source.
  uint8_t capacity_ = 1, receiveTrigger_ = 1;
  ByteQueue received_, held_;
  uint8_t sources_ = kNoSourceBit;  // the sources raised, enabled or not
  uint8_t enabled_ = kNoSourceBit;  // the sources IER enables
  bool lineSettingsChanged_ = false;
  bool lineDtr_ = false, lineRts_ = false;  // as last put on the line
  uint8_t lineSources_ = 0;                 // see followLineSources
  bool interruptFollowed_ = false;          // the line as its IRQ last saw it
  // Whether the line held more received bytes when the chip last took some;
  // and whether, with the receiver empty, a register access is to take
  // them first (see followRefill).
  bool lineHolds_ = false;
  bool refillDue_ = false;
  // The THR byte is in the line's output window; THRE sets at the next
  // delivery point.
  bool thrSent_ = false;
  // LSR: DR while the receiver holds a byte, the line errors (bits 1..4)
  // until LSR is read, and THRE and TEMT, set while neither THR, the
  // transmit FIFO nor the output window's THR byte holds anything.
  uint8_t lineStatus_ = kTransmitterIdle;
};

}  // namespace pc

#include "pc/chips/uart_register_access.h"
