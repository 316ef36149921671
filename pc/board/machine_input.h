// The board's look at the machine's inputs, shared by its delivery points
// and its waits: the host's sources (the terminal, the COM lines) polled
// and taken in, the virtual clock moved on to the next scheduled event,
// and the console brought up to date.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/board/machine_state.h"

namespace pc {

// True when keys or line bytes came in.
bool takeHostInput(Machine& machine);
bool takeVirtualInput(Machine& machine);
void renderNow(Machine& machine, int64_t now);

// The local time of the machine's next scheduled event after localNow: a
// key, a line's scripted event. One due already was served at the last
// look, or cannot be yet (a key waiting for room in a full buffer).
std::optional<int64_t> nextScheduledAfter(const Machine& machine, int64_t localNow);

// Host mode: polls the terminal's input and the COM lines' input or output
// room, waiting for at most the given time; not at all while a UART has
// work that needs no host event, or typed keys wait for the room the
// keyboard buffer has now. Every look at the host's sources starts here:
// the lines read only what the poll says is there. True when the wait
// ended early (a descriptor ready, a signal).
bool waitForInput(Machine& machine, int64_t hostMicros);

// Virtual mode: moves time on by at most micros, stopping at the next
// scheduled key or line event.
void advanceVirtual(int64_t micros);

// A test of a tight poll takes the time it took on the PC, with the host's
// input taken in meanwhile.
void spendInputTestTime(Machine& machine);

// What a delivery point takes in when it is due: with the virtual clock
// everything due by now, else the host's sources once the poll interval
// has passed.
void takeDueInput(Machine& machine);

}  // namespace pc
