/*
 * Interrupt numbers index a table of handlers; reset() makes each one a no-op before the BIOS
 * services install theirs.
 */
#include "pc/cpu.h"

#include "pc/machine.h"
#include "pc/machine_internal.h"

namespace pc {
namespace {
void ignoreInterrupt(Registers&) {}
}  // namespace

void Cpu::reset() {
  for (auto& vector : vectors_) vector = ignoreInterrupt;
  installBiosServices(*this);
}

void Cpu::interrupt(uint8_t n, Registers& regs) {
  deliver();
  vectors_[n](regs);
}

}  // namespace pc
