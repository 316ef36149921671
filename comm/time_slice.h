// Giving the rest of the time slice back while the program waits.
#pragma once

namespace comm {

// The multitaskers' idle calls, both of them, so that the program yields
// under either kind: int 15h AX=1000h and int 2Fh AX=1680h. On the machine
// each one is where it sleeps until input or the next timer event.
void releaseTimeSlice();

}  // namespace comm
