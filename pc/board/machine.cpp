// The board's delivery points and the full way of a port access: the
// looks at the host clock, paced by the bytes the lines move, and the
// interrupts a delivery point or an access leaves due.
#include "pc/board/machine.h"

#include <algorithm>
#include <memory>

#include "pc/board/interrupt_delivery.h"
#include "pc/board/machine_input.h"
#include "pc/board/machine_state.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/chips/pic.h"
#include "pc/chips/speaker.h"
#include "pc/console/console.h"
#include "pc/host/termination.h"

namespace pc {
namespace {

// Delivery points between two looks at the host clock while the lines move
// no bytes: reading it costs more than the rest of a delivery point, and a
// busy program makes dozens of delivery points per microsecond, so these
// pass in a few.
constexpr uint32_t kDeliveryPointsPerClockLook = 256;
// While a transfer runs, the looks are paced by the bytes the lines move
// instead: a driver makes several delivery points per byte (a look every
// 50 bytes or so), and a block call moves many bytes in one (256 of them
// would be far more than the lines hold). A look every few kilobytes
// serves the lines (16 KB of input, 64 KB of output) in time, and the
// delivery points between two looks stay within the bounds below.
constexpr uint64_t kBytesPerClockLook = 4096;
constexpr uint32_t kMostDeliveryPointsPerClockLook = 64 * kDeliveryPointsPerClockLook;

// The sysop's terminal has only its bell: a tone starting rings it once,
// unless the speaker is off.
void writeSpeaker(const Machine& machine, uint16_t port, uint8_t value) {
  const bool was = speaker().sounding();
  speaker().write(port, value);
  if (!was && speaker().sounding() && machine.config.speaker != MachineConfig::SpeakerKind::off &&
      console().sounds())
    console().beep();
}

using detail::fastPath;

inline bool clockLookDue() { return fastPath.lookDue(); }

// The delivery points to the next look at the host clock: as many as
// passed for the last kBytesPerClockLook bytes the lines moved, or
// kDeliveryPointsPerClockLook while they move none.
uint32_t nextLookCount(Machine& machine) {
  uint64_t moved = machine.com.bytesMoved();
  for (const std::shared_ptr<Line>& line : machine.fossilLines)
    if (line) moved += line->bytesMoved();
  // Output a failed line dropped may take bytes back: none moved then.
  const auto bytes = static_cast<int64_t>(moved - machine.movedAtLook);
  machine.movedAtLook = moved;
  if (bytes <= 0) return machine.lookCount = kDeliveryPointsPerClockLook;
  const uint64_t count = machine.lookCount * kBytesPerClockLook / static_cast<uint64_t>(bytes);
  return machine.lookCount = static_cast<uint32_t>(std::clamp<uint64_t>(count, 1, kMostDeliveryPointsPerClockLook));
}

// What a delivery point does besides the hardware's share, when any of it
// is due. Kept out of line: most delivery points have none of it.
[[gnu::noinline]] void attend(Machine& machine) {
  // The count starts again before the termination check, which may end
  // the program: the exit procedures' delivery points count from it.
  const bool look = clock().isVirtual() || clockLookDue();
  if (look) fastPath.lookAt(clock().isVirtual() ? 1 : nextLookCount(machine));
  checkTerminationRequest();
  if (look) takeDueInput(machine);
}

// A delivery point already counted as a machine call. With the virtual
// clock a look is due at every one.
inline void deliverCounted(Machine& machine) {
  if (clockLookDue() || terminationRequested()) [[unlikely]]
    attend(machine);
  runHardware(machine);
}

inline void deliverTo(Machine& machine) {
  fastPath.countCall();
  deliverCounted(machine);
}

}  // namespace

Line* comLine(int index) { return index >= 0 && index < kComPortCount ? m().com.line(index) : nullptr; }

void deliver() { deliverTo(m()); }

// A port access happens after its delivery point, and what it raised is
// taken right after it, as the PC takes an interrupt after the instruction.
[[gnu::flatten]] uint8_t detail::fullInb(uint16_t port) {
  Machine& machine = m();
  deliverCounted(machine);
  uint8_t value = 0xFF;
  if (Pic::decodes(port)) {
    followHeldIrqs(machine);
    value = pic().read(port);
  } else if (Speaker::decodes(port)) {
    value = speaker().read(port);
  } else {
    machine.com.read(port, pic(), value);
  }
  takeInterrupts(machine);
  return value;
}

[[gnu::flatten]] void detail::fullOutb(uint16_t port, uint8_t value) {
  Machine& machine = m();
  deliverCounted(machine);
  if (Pic::decodes(port)) {
    followHeldIrqs(machine);
    if (uint16_t unmasked = pic().write(port, value)) machine.com.noteUnmasked(unmasked);
  } else if (Speaker::decodes(port)) {
    writeSpeaker(machine, port, value);
  } else {
    machine.com.write(port, value, pic());
  }
  takeInterrupts(machine);
}

bool detail::FastPath::answerAttention(uint32_t offset) {
  if (fastPath.gate.word & kOutputHeld) {
    if (cpu().interruptFlag()) return false;
    m().com.transmit(pic(), false);
  }
  if (offset >= 8) return true;
  Uart& chip = *fastPath.uart;
  chip.takeArrivedInputIfDue();
  // Taking input may raise the interrupt output, and the test after a hot
  // register's access looks only for a fall: with the flag clear the IRQ
  // is left behind, as for sent output; with it set the full way follows
  // it.
  if (chip.interruptChanged()) {
    if (cpu().interruptFlag()) return false;
    fastPath.irqsBehind |= fastPath.portBit;
  }
  return true;
}

void detail::finishShortAccess() {
  Machine& machine = m();
  machine.com.finishAccess(pic());
  takeInterrupts(machine);
}

void detail::takeInterruptsNow() { takeInterrupts(m()); }

void runInterrupts(Machine& machine) {
  do {
    cpu().takeHardwareInterrupts(pic());
    followHeldIrqs(machine);
  } while (cpu().interruptFlag() && pic().hasDeliverable());
}

void inputTestDelivery() {
  Machine& machine = m();
  if (fastPath.calls() == machine.nothingFoundAt)
    spendInputTestTime(machine);
  else
    machine.pollTimeOwed = 0;
  deliverTo(machine);
}

void noteNothingFound() {
  Machine& machine = m();
  machine.nothingFoundAt = fastPath.calls();
}

void noteScreenOutput() { fastPath.countPassingCall(); }

}  // namespace pc
