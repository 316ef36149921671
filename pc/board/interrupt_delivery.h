// How a delivery point reaches the CPU: the IRQ lines brought up to date,
// the deliverable interrupts taken, the transmitters' bytes sent. In line:
// every port access and delivery point runs them.
#pragma once

#include "pc/board/machine_state.h"
#include "pc/chips/cpu.h"
#include "pc/chips/pic.h"

namespace pc {

// The IRQ lines a delivery point left behind while the CPU held
// interrupts, brought up to date.
inline void followHeldIrqs(Machine& machine) {
  if (machine.com.irqsHeld()) machine.com.followHeldIrqs(pic());
}

// Runs the deliverable interrupts until none is left, once the
// controllers have seen every IRQ line (a handler may leave some behind).
[[gnu::noinline]] void runInterrupts(Machine& machine);

// While the interrupt flag is set: takes the deliverable interrupts.
inline void takeInterrupts(Machine& machine) {
  if (!cpu().interruptFlag()) return;
  followHeldIrqs(machine);
  if (pic().hasDeliverable()) [[unlikely]]
    runInterrupts(machine);
}

// The hardware's share of a delivery point that needs no host: the
// transmitters' bytes go to their lines, and interrupts are taken.
inline void runHardware(Machine& machine) {
  if (machine.com.holdsOutput()) machine.com.transmit(pic(), cpu().interruptFlag());
  takeInterrupts(machine);
}

}  // namespace pc
