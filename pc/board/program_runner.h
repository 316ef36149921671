// The program runner: runs the program's body as the host process's program
// and turns its end (halt, a run-time error, a fault signal, a termination
// request) into the process's exit code.
#pragma once

#include <functional>

namespace pc {

// Runs body as the program: installs the fault-signal mapping, runs body,
// then the exit procedures, then shuts the machine down, and returns the
// exit code. Fault signals become run-time errors (division by zero 200,
// memory faults 204, illegal instruction 207); termination signals end the
// program at the next delivery point with exit code 128 + signal.
int runProgram(const std::function<void()>& body);

}  // namespace pc
