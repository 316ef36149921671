// What the machine takes from the host process it runs in: here, ending the
// program. On the PC a program ended by a DOS call; here it unwinds to the
// program runner, which then runs the exit procedures and returns the exit
// code to the host. The other host services are termination requests from
// signals (termination.h) and the program's path (program_path.h).
#pragma once

#include <cstdint>

namespace pc {

// Thrown by halt() and runError() and caught by the program runner; it
// carries nothing, the exit code and error are kept here.
struct ProgramEnd {};

// Ends the program with the exit code; never returns.
[[noreturn]] void halt(int code);

// Ends the program with run-time error n recorded (the exit code is n
// unless an exit procedure marks the error handled and sets another).
[[noreturn]] void runError(uint8_t n);

// Records run-time error n and makes n the exit code, without ending
// anything (the runner does so for a fault).
void setRunError(uint8_t n);

// Run-time error of an I/O result: does nothing for 0, else runError(code).
void checkIo(uint16_t code);

int exitCode();
void setExitCode(int code);

// The run-time error the program is ending with; 0 when none.
uint8_t pendingRunError();
// Marks the pending run-time error as handled: the run time reports nothing.
void clearRunError();

}  // namespace pc
