// The PC's BIOS, in place of its ROM: the software-interrupt services (video
// int 10h, system int 15h, the multiplex idle call int 2Fh), the handlers
// that end unexpected hardware interrupts (interrupt_ends.h) and the BIOS
// data area (data_area.h). Each installs its own vectors at power-on; the
// resident drivers of later (pc/drivers) hook theirs on top and chain.
#pragma once

namespace pc {

class Cpu;

// Points the BIOS's service vectors (10h, 15h, 2Fh) at its services.
void installBiosServices(Cpu& cpu);

}  // namespace pc
