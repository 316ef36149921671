// The wait for room in the caller's output, under the caller's I/O. While
// the output is held the carrier and the time limit are watched and end the
// call as they do in the key wait. Once the call is ending the wait is
// bounded: it gives up when the caller has taken nothing for a while, and
// from then on at once whenever there is no room (the text is dropped).
#pragma once

#include <cstdint>

namespace kit {

// Waits until the call's port can take one more character; false when the
// ending call gave up on it.
bool waitForOutputRoom();
// Waits as waitForOutputRoom does and returns how many characters the
// call's port can take at once: 0 when the ending call gave up on the next.
uint16_t waitForOutputBlock();
// Marks the call as ending: the watchdogs end it no more, and output the
// caller does not take no longer holds the door.
void markCallEnding();
// How the call ends when its time runs out while output is held; the
// watchdogs install it.
using TimeLimitEnd = void (*)();
void setTimeLimitEnd(TimeLimitEnd end);
// Releases the time slice to the system (the machine's idle call).
void giveUpTimeSlice();
// Releases it telling the machine that nothing of the kit's is due for
// that many ticks, so that it may sleep until then (0: due now).
void giveUpTimeSliceFor(uint32_t ticks);
// The output wait's initialisation: the call not ending, no time-limit end.
void initOutputRoom();

}  // namespace kit
