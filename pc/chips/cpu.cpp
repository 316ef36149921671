#include "pc/chips/cpu.h"

#include "pc/chips/pic.h"

namespace pc {
namespace {
void ignoreInterrupt(Registers&) {}
}  // namespace

void Cpu::reset() {
  for (auto& vector : vectors_) vector = ignoreInterrupt;
}

void Cpu::interrupt(uint8_t n, Registers& regs) {
  deliver();
  vectors_[n](regs);
}

void Cpu::runHardwareInterrupts(Pic& pic) {
  while (interruptFlag_ && pic.hasDeliverable()) {
    int irq = pic.acknowledge();
    ++served_;
    interruptFlag_ = false;
    Registers scratch;
    vectors_[Pic::vectorOf(irq)](scratch);
    interruptFlag_ = true;
  }
}

Cpu detail::cpuInstance;

}  // namespace pc
