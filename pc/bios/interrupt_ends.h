// The BIOS's handlers of unexpected hardware interrupts: they end the
// interrupt at the controllers, so that an IRQ nobody hooked does not hold
// the lower ones back.
#pragma once

namespace pc {

class Cpu;

// Points the hardware interrupts' vectors (08h..0Fh, 70h..77h) at them.
void installInterruptEnds(Cpu& cpu);

}  // namespace pc
