// Pieces of the machine that its parts share and the program never calls.
#pragma once

namespace pc {

class Cpu;

// Points the BIOS's interrupt vectors (video, system, multiplex) at the
// machine's services.
void installBiosServices(Cpu& cpu);
// Writes the tick count and midnight flag into the BIOS data area.
void updateTickCount();
// Counts a read of the tick count; a program that keeps reading it without
// idling is given a tick's rest, as a multitasker's idle detection would.
void noteTickRead();

}  // namespace pc
