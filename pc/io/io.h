// What a program does with the machine: reads and writes its I/O ports,
// clears and restores the CPU's interrupt flag, and lets the machine take
// in what has arrived (a delivery point) or rest until something does (the
// idle call), and tells a driver what the sysop set for its port. The
// board implements it; the layers above use the machine
// through this header and the parts' own.
//
// Delivery points: every machine call (port I/O, BIOS data reads, keyboard
// tests, software interrupts, the idle call) takes in what the host has for
// the machine: terminal input, due scheduled keys, a termination request,
// the COM lines' input, output room and modem lines (through their UARTs).
// Host sources are polled at most once per millisecond, and the host clock
// that tells is read only every few hundred delivery points, so a tight
// loop stays cheap; with the virtual clock they are polled at every
// delivery point. Then, while the CPU's interrupt flag is set, the handlers
// of deliverable hardware interrupts run. The idle call sleeps in poll()
// until terminal or line input arrives, a line can take more output, or the
// next clock tick (the program's next due time, when it gave one); with the
// virtual clock it moves time on instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/chips/cpu.h"
#include "pc/chips/pic.h"
#include "pc/chips/uart.h"
#include "pc/io/fast_path.h"

namespace pc {

// A delivery point; machine calls make it themselves.
void deliver();
// The idle call: sleeps until input or the next clock tick (at most one
// sleep per tick; until the program's next due time when it gave one), or,
// with the virtual clock, moves time on to then or to the next scheduled
// key.
void idle();

// ---- How long the idle call may sleep ----
// An idle call without a bound sleeps a tick or a few at most: the program
// may be watching the clock between its idle calls. A program that has
// nothing of its own due for a while (a watchdog's next warning, a
// time-out) may say so around its idle calls: until it clears it, an idle
// call may sleep until the tick count has moved on by ticksFromNow, still
// waking at once for input. Once that time has come, the next idle call
// returns at once and forgets it: the program has work due. The bound is
// only a hint for the sleep; the idle calls stay the program's own, which
// a PC without this machine answers as it always does.
void setNextDue(uint32_t ticksFromNow);
void clearNextDue();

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

// REP OUTSB: the bytes written to the port in turn, as that many outb()
// calls would write them, each a delivery point. A block to a UART's
// transmit register that the short way would take whole with the interrupt
// flag clear (an interrupt service filling the transmit FIFO) goes into the
// line's output window in one copy, as far as the FIFO has room; the rest,
// and any other block, a byte at a time.
inline void outsb(uint16_t port, const uint8_t* bytes, std::size_t count) {
  detail::FastPath& fast = detail::fastPath;
  if (fast.takesBlock(port - fast.base, count)) {
    Uart* const chip = fast.uart;
    const std::size_t taken = chip->writeTransmitterBlock(bytes, count);
    if (taken != 0) {
      fast.countBlock(taken);
      if (chip->interruptChangedBy(Uart::LineEffect::kLowers)) [[unlikely]]
        detail::finishShortAccess();
      bytes += taken;
      count -= taken;
    }
  }
  for (; count != 0; --count) outb(port, *bytes++);
}

// Whether the sysop asked the driver of the UART at this base address to
// fill the chip's transmit FIFO at each transmitter-empty interrupt rather
// than send one byte (TESSEL_COMn's txburst); false where no COM port is.
// A setting of the machine, no port access: a driver asks it once, when it
// opens the port.
bool transmitBurstConfigured(uint16_t base);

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

}  // namespace pc
