// The board: the PC's mainboard, which ties the parts together. One PC per
// process, made of the parts in the folders below (chips, bios, dos,
// console, lines, runtime), configured once at start from the environment
// (or by a test) and reset as a whole so that a test can run a fresh program
// in the same process (power_on.h).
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

#include "pc/power_on.h"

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

// The I/O port bus: byte reads and writes reach the interrupt controllers
// and the UARTs at their addresses; an address nothing answers reads 0xFF.
// Every access is a delivery point.
uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);

// cli: clears the interrupt flag and returns what it was.
bool disableInterrupts();
// Puts the interrupt flag back as disableInterrupts() returned it; setting
// it takes the hardware interrupts that were held meanwhile.
void restoreInterrupts(bool previous);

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
