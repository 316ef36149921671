// The board: the PC's mainboard, which ties the parts together. One PC per
// process, made of the parts in the folders below (chips, bios, dos,
// console, lines, runtime), configured once at start from the environment
// (or by a test) and reset as a whole so that a test can run a fresh program
// in the same process (machine_config.h, power_on.h). What the layers above
// use of it is in pc/io/io.h.
//
// A keyboard test repeated with nothing else between (a tight poll, such
// as a cursor key's wait for the rest of its sequence) takes the time it
// took on the PC: with the host clock the machine waits in poll() for the
// host's input meanwhile, ending the wait when input comes; with the
// virtual clock it moves time on.
#pragma once

#include <cstdint>

#include "pc/io/io.h"

namespace pc {

class Line;

// The line behind COM port index (0..7), or nullptr when none is attached.
Line* comLine(int index);

// Waits the given local time, taking in input meanwhile.
void sleepLocal(int64_t micros);
// Shows video memory on the console now.
void refreshConsole();
// How the COM ports' lines wait for their callers (see CallerWait): the
// console stays served meanwhile, so that the sysop's terminal and the
// monitor's viewers show the door waiting, and their keys are taken.
bool waitForCaller(int fd, short events, int timeoutMillis);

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

}  // namespace pc
