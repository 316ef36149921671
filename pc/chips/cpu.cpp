#include "pc/chips/cpu.h"

#include "pc/machine.h"
#include "pc/machine_internal.h"
#include "pc/chips/pic.h"
#include "pc/ports.h"

namespace pc {
namespace {
void ignoreInterrupt(Registers&) {}
void endMasterInterrupt(Registers&) { outb(0x20, 0x20); }
void endSlaveInterrupt(Registers&) {
  outb(0xA0, 0x20);
  outb(0x20, 0x20);
}
}  // namespace

void Cpu::reset() {
  for (auto& vector : vectors_) vector = ignoreInterrupt;
  for (int irq = 0; irq < 16; ++irq)
    vectors_[Pic::vectorOf(irq)] = irq < 8 ? endMasterInterrupt : endSlaveInterrupt;
  installBiosServices(*this);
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

}  // namespace pc
