// The board: the PC's mainboard, which ties the parts together. One PC per
// process, made of the parts in the folders below (chips, bios, dos,
// console, lines, runtime), configured once at start from the environment
// (or by a test) and reset as a whole so that a test can run a fresh program
// in the same process (machine_config.h, power_on.h).
//
// Delivery points: every machine call (port I/O, BIOS data reads, keyboard
// tests, software interrupts, the idle call) takes in what the host has for
// the machine: terminal input, due scheduled keys, a termination request,
// the COM lines' input, output room and modem lines (through their UARTs).
// Host sources are polled at most once per millisecond, and the host clock
// that tells is read only every few dozen delivery points, so a tight loop
// stays cheap; with the virtual clock they are polled at every delivery
// point. Then, while the CPU's interrupt flag is set, the handlers of
// deliverable hardware interrupts run. The idle call sleeps in poll() until
// terminal or line input arrives, a line can take more output, or the next
// clock tick; with the virtual clock it moves time on instead.
//
// A keyboard test repeated with nothing else between (a tight poll, such
// as a cursor key's wait for the rest of its sequence) takes the time it
// took on the PC: with the host clock the machine waits in poll() for the
// host's input meanwhile, ending the wait when input comes; with the
// virtual clock it moves time on.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/board/com_ports.h"
#include "pc/chips/cpu.h"
#include "pc/chips/pic.h"
#include "pc/chips/uart.h"

namespace pc {

class Line;

// The line behind COM port index (0..7), or nullptr when none is attached.
Line* comLine(int index);

// A delivery point; machine calls make it themselves.
void deliver();
// The idle call: sleeps until input or the next clock tick (at most one
// sleep per tick), or, with the virtual clock, moves time to the next tick
// or scheduled key.
void idle();
// Waits the given local time, taking in input meanwhile.
void sleepLocal(int64_t micros);
// Shows video memory on the console now.
void refreshConsole();

namespace detail {

// What the inline port access needs, at a fixed address. An access to the
// registers of the UART the program reached last takes the short way while
// the delivery point before it has nothing to do: no look at the host due
// (the count of delivery points, which also paces the termination
// request's poll), and no UART output waiting for its line while the CPU's
// interrupt flag is set (the gate's sign tells both). With the flag clear
// the short way sends that output itself, as a delivery point does, and
// leaves the IRQ lines for the flag's setting; either way it first lets
// the UART take the input its line holds for its empty receiver, as the
// UART's own access would.
// Nothing else can be due: while the flag is set, every machine call ends
// with the interrupts it raised taken and every IRQ line followed, and
// setting the flag takes what was held meanwhile. The access then goes to
// the UART directly; its end takes the full way only when the UART's
// interrupt output changed, looked at only as far as the access could have
// changed it (see Uart::LineEffect; input taken first is followed at its
// taking). What the program sees is the same either way.
// The COM ports keep the UART's share current.
struct FastPath : UartShortcut {
  // The gate's count: delivery points that may still pass without a look
  // at the host clock; the one that finds none left looks (see countCall),
  // and the count starts again at the look. Machine calls that are no
  // delivery points (interrupt-flag restores, idle calls, waits, local
  // screen output) are counted apart: they cannot look, so they do not
  // bring a look nearer. The machine calls so far (wrapping, see calls())
  // are the count at which none will be left, less those left, and the
  // other calls since the count started.
  uint32_t callsAtZero = 0;
  uint32_t passingCalls = 0;
  static constexpr uint64_t kCount = AttentionGate::kCount;
  // The count a delivery point that found none left leaves for its look,
  // which it takes before any other machine call (the count starts again
  // there).
  static constexpr uint64_t kLookDue = kCount;

  uint64_t left() const { return gate.word & kCount; }
  uint32_t calls() const { return callsAtZero - static_cast<uint32_t>(left()) + passingCalls; }
  // The next look at the host is due at the count-th delivery point from
  // now (at least 1).
  void lookAt(uint32_t count) {
    callsAtZero = calls() + count - 1;
    passingCalls = 0;
    gate.word = (gate.word & ~kCount) | (count - 1);
  }
  // Counts a delivery point; true when it is the one that looks.
  bool countCall() {
    if (left() == 0) {
      gate.word |= kLookDue;
      return true;
    }
    --gate.word;
    return false;
  }
  bool lookDue() const { return left() == kLookDue; }
  // Counts a machine call that is no delivery point.
  void countPassingCall() { ++passingCalls; }
  // Counts an access at the offset from base as a machine call, and says
  // whether it may take the short way (whether it does, its port tells),
  // with what the attention bits ask done: held output sent, leaving the
  // IRQ lines behind (noted in irqsBehind) as the full way's own sending
  // does, and the line's arrived input taken by the UART. One subtraction
  // from the whole gate counts the call, and its sign says whether the
  // gate is open; at a count of 0 it borrows from the bits above, which
  // is given back.
  [[gnu::always_inline]] bool takes(uint32_t offset) {
    if (static_cast<int64_t>(--gate.word) >= 0) [[likely]]
      return true;
    // Read again, not kept from the subtraction: kept, it would make the
    // subtraction three instructions instead of one.
    const uint64_t closed = std::atomic_ref(gate.word).load(std::memory_order_relaxed);
    // Most often the gate holds this UART's own output byte alone, sent
    // from the ISR that wrote it, with a count left: what the ports'
    // transmit() does for it.
    if (AttentionGate::aboveCount(closed) == ownOutputAlone && !cpu().interruptFlag()) {
      gate.word &= kCount;
      irqsBehind |= portBit;
      uart->transmit();
      return true;
    }
    if (closed & AttentionGate::kBorrowed) [[unlikely]] {
      gate.word += kCount + 1;
      return false;
    }
    return answerAttention(offset);
  }
  // The rest of takes(): false while the interrupt flag is set and output
  // waits (the full way delivers it and takes what it raises). Arrived
  // input is taken only at an access to the UART's own registers; another
  // UART's waits for its own.
  static bool answerAttention(uint32_t offset);
};
extern FastPath fastPath;

// The full way of a port access, already counted as a machine call.
uint8_t fullInb(uint16_t port);
void fullOutb(uint16_t port, uint8_t value);
// The end of a short access whose UART changed its interrupt output: what
// the full way does after the register access.
void finishShortAccess();
// With the interrupt flag set: the IRQ lines left behind, then the
// deliverable interrupts.
void takeInterruptsNow();

}  // namespace detail

// The I/O port bus: byte reads and writes reach the interrupt controllers
// and the UARTs at their addresses; an address nothing answers reads 0xFF.
// Every access is a delivery point. Kept in line at every use: a driver's
// loop makes several accesses per byte, and left to itself the compiler
// makes each of them a call.
[[gnu::always_inline]] inline uint8_t inb(uint16_t port) {
  detail::FastPath& fast = detail::fastPath;
  const uint32_t offset = port - fast.base;
  if (!fast.takes(offset)) [[unlikely]]
    return detail::fullInb(port);
  // Held in a local: the chip's byte stores could alias the shortcut, so
  // every use of fast.uart would load it again.
  Uart* const chip = fast.uart;
  uint8_t value;
  const Uart::LineEffect effect = Uart::readAt(chip, offset, value);
  if (effect == Uart::LineEffect::kElsewhere) [[unlikely]]
    return detail::fullInb(port);
  if (chip->interruptChangedBy(effect)) [[unlikely]]
    detail::finishShortAccess();
  return value;
}

[[gnu::always_inline]] inline void outb(uint16_t port, uint8_t value) {
  detail::FastPath& fast = detail::fastPath;
  const uint32_t offset = port - fast.base;
  if (!fast.takes(offset)) [[unlikely]]
    return detail::fullOutb(port, value);
  Uart* const chip = fast.uart;  // in a local, as in inb
  const Uart::LineEffect effect = Uart::writeAt(chip, offset, value);
  if (effect == Uart::LineEffect::kElsewhere) [[unlikely]]
    return detail::fullOutb(port, value);
  if (chip->interruptChangedBy(effect)) [[unlikely]]
    detail::finishShortAccess();
}

// cli: clears the interrupt flag and returns what it was.
inline bool disableInterrupts() {
  Cpu& processor = cpu();
  bool previous = processor.interruptFlag();
  processor.setInterruptFlag(false);
  return previous;
}
// Puts the interrupt flag back as disableInterrupts() returned it; setting
// it takes the hardware interrupts that were held meanwhile (a machine
// call). Restoring it clear leaves nothing to take.
inline void restoreInterrupts(bool previous) {
  detail::FastPath& fast = detail::fastPath;
  fast.countPassingCall();
  cpu().setInterruptFlag(previous);
  if (previous && (fast.irqsBehind != 0 || pic().mayHaveDeliverable())) detail::takeInterruptsNow();
}

// The delivery point of a keyboard test. A test that follows one which
// found nothing, with no other machine call between (a tight poll: no
// output, no port access, no idle call), first takes the time a test took
// on the PC, taking in input meanwhile; a loop of 2000 tests thus spans
// tens of milliseconds, as it did there, while a loop that does other work
// between its tests pays nothing.
void inputTestDelivery();
// The keyboard test found nothing waiting.
void noteNothingFound();
// The program wrote to the local screen (work between two keyboard tests).
void noteScreenOutput();

}  // namespace pc
