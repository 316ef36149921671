// Pieces of the machine that its parts share and the program never calls.
#pragma once

namespace pc {

class ComPorts;
class Cpu;
class Pic;

// Points the BIOS's interrupt vectors (video, system, multiplex) at the
// machine's services.
void installBiosServices(Cpu& cpu);
// Writes the tick count and midnight flag into the BIOS data area.
void updateTickCount();
// Counts a read of the tick count; a program that keeps reading it without
// idling is given a tick's rest, as a multitasker's idle detection would.
void noteTickRead();
// What a port access works with: the processor, the interrupt controllers
// and the COM ports.
struct PortBus {
  Cpu& cpu;
  Pic& pic;
  ComPorts& com;
};
// The delivery point before a port access, and the parts for the access:
// one look-up for both, as every port access makes them.
PortBus& deliverForAccess();

}  // namespace pc
