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

#include <cstdint>

#include "pc/chips/cpu.h"
#include "pc/chips/pic.h"
#include "pc/chips/uart.h"
#include "pc/com_ports.h"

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
// (the countdown of machine calls, which also paces the termination
// request's poll), and, while the CPU's interrupt flag is set, no UART
// holding output or its IRQ line behind and no interrupt it could take.
// The access then goes to the UART directly; output it leaves in the UART
// is noted in the attention word, and its end takes the full way only when
// the UART's interrupt output changed. What the program sees is the same
// either way. The COM ports keep the UART's share current.
struct FastPath : UartShortcut {
  // Machine calls so far, wrapping (see machine_state.h), and the count at
  // which a delivery point looks at the host clock.
  uint32_t calls = 0;
  uint32_t nextClockLook = 0;

  // Whether an access at the offset from base takes the short way; with the
  // interrupt flag clear, the UARTs' held output goes to their lines first,
  // as at a delivery point.
  bool takes(uint32_t offset);
};
extern FastPath fastPath;

// The transmitters' share of a delivery point while the CPU holds
// interrupts.
void transmitHeld();

inline bool FastPath::takes(uint32_t offset) {
  if (offset >= 8 || static_cast<int32_t>(calls + 1 - nextClockLook) >= 0) return false;
  if (cpu().interruptFlag()) return attention == 0 && !pic().mayHaveDeliverable();
  if (attention & 0xFF) transmitHeld();
  return true;
}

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
  ++fast.calls;
  // Held in a local: the chip's byte stores could alias the shortcut, so
  // every use of fast.uart would load it again.
  Uart* const chip = fast.uart;
  uint8_t value = chip->read(static_cast<uint8_t>(offset));
  if (chip->interruptChanged()) [[unlikely]]
    detail::finishShortAccess();
  return value;
}

[[gnu::always_inline]] inline void outb(uint16_t port, uint8_t value) {
  detail::FastPath& fast = detail::fastPath;
  const uint32_t offset = port - fast.base;
  if (!fast.takes(offset)) [[unlikely]]
    return detail::fullOutb(port, value);
  ++fast.calls;
  Uart* const chip = fast.uart;  // in a local, as in inb
  chip->write(static_cast<uint8_t>(offset), value);
  if (chip->holdsOutput()) fast.attention |= fast.portBit;
  if (chip->interruptChanged()) [[unlikely]]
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
  ++fast.calls;
  cpu().setInterruptFlag(previous);
  if (previous && ((fast.attention & 0xFF00) != 0 || pic().mayHaveDeliverable())) detail::takeInterruptsNow();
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
