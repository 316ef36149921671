// Pieces of the machine that its parts share and the program never calls.
#pragma once

namespace pc {

class Cpu;

// Points the BIOS's interrupt vectors (video, system, multiplex) at the
// machine's services.
void installBiosServices(Cpu& cpu);
// Writes the tick count and midnight flag into the BIOS data area.
void updateTickCount();
// The delivery point of a keyboard test. A test that follows one which
// found nothing, with no other machine call between (a tight poll: no
// output, no port access, no idle call), first takes the time a test took
// on the PC, taking in input meanwhile; a loop of 2000 tests thus spans
// tens of milliseconds, as it did there, while a loop that does other work
// between its tests pays nothing.
void inputTestDelivery();
// The keyboard test found nothing waiting.
void noteNothingFound();
// The program wrote to the local screen (work between two keyboard tests).
void noteScreenOutput();
// Counts a read of the tick count; a program that keeps reading it without
// idling is given a tick's rest, as a multitasker's idle detection would.
void noteTickRead();

}  // namespace pc
