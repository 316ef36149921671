/*
 * Runs handlers through two tables: the vectors, for interrupts, and a list of placed entries that
 * far calls search by linear address.
 */
#include "pc/chips/cpu.h"

#include "pc/chips/memory.h"
#include "pc/chips/pic.h"

namespace pc {
namespace {
void ignoreInterrupt(Registers&) {}

// Two far addresses of one place in memory (D000:0012 and D001:0002) are
// the same code.
bool samePlace(FarAddress a, FarAddress b) {
  return linear(a.segment, a.offset) == linear(b.segment, b.offset);
}
}  // namespace

void Cpu::reset() {
  // A do-nothing handler, not null, lets interrupt() call a vector without testing it.
  for (auto& vector : vectors_) vector = ignoreInterrupt;
  placed_.clear();
}

void Cpu::placeEntry(FarAddress at, InterruptHandler entry) {
  for (PlacedEntry& placed : placed_) {
    if (samePlace(placed.at, at)) {
      placed.entry = entry;
      return;
    }
  }
  placed_.push_back({at, entry});
}

bool Cpu::callFar(FarAddress at, Registers& regs) {
  for (const PlacedEntry& placed : placed_) {
    if (samePlace(placed.at, at)) {
      deliver();
      placed.entry(regs);
      return true;
    }
  }
  return false;
}

FarAddress Cpu::vectorAddress(uint8_t n) const {
  // Matches by handler, so one placed twice gives its earliest placement.
  for (const PlacedEntry& placed : placed_)
    if (placed.entry == vectors_[n]) return placed.at;
  return {};
}

void Cpu::runHardwareInterrupts(Pic& pic) {
  // Tested again each round, since a handler's EOI may make another request deliverable.
  while (interruptFlag_ && pic.hasDeliverable()) {
    int irq = pic.acknowledge();
    ++served_;
    // While clear, delivery points inside the handler start no further interrupt.
    interruptFlag_ = false;
    Registers scratch;
    vectors_[Pic::vectorOf(irq)](scratch);
    interruptFlag_ = true;
  }
}

Cpu detail::cpuInstance;

}  // namespace pc
