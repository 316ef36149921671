// The program's run time: ending the program, the exit-procedure chain,
// run-time errors and the program runner.
//
// halt(code) unwinds to the runner, which then runs the exit procedures: it
// takes the current exit procedure, clears it and calls it, and repeats
// while a procedure has put another one (usually the one it replaced) back.
// A procedure that ends the program itself only ends that procedure; the
// chain goes on with whatever is installed then.
#pragma once

#include <poll.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

namespace pc {

using ExitProcedure = void (*)();

ExitProcedure exitProcedure();
void setExitProcedure(ExitProcedure procedure);

// Ends the program with the exit code; never returns.
[[noreturn]] void halt(int code);

// Ends the program with run-time error n recorded (the exit code is n
// unless an exit procedure marks the error handled and sets another).
[[noreturn]] void runError(uint8_t n);

// Run-time error of an I/O result: does nothing for 0, else runError(code).
void checkIo(uint16_t code);

int exitCode();
void setExitCode(int code);

// The run-time error the program is ending with; 0 when none.
uint8_t pendingRunError();
// Marks the pending run-time error as handled: the run time reports nothing.
void clearRunError();

// Full DOS path of the running program (what the kit names in its reports).
const std::string& programPath();
void setProgramPath(std::string path);

// Runs body as the program: installs the fault-signal mapping, runs body,
// then the exit procedures, then restores the console, and returns the
// exit code. Fault signals become run-time errors (division by zero 200,
// memory faults 204, illegal instruction 207); termination signals end the
// program at the next delivery point with exit code 128 + signal.
int runProgram(const std::function<void()>& body);

// A termination request taken by a signal handler; the machine turns it into
// halt() at its next delivery point.
void checkTerminationRequest();
namespace detail {
extern volatile sig_atomic_t terminationSignal;
}
// Whether a termination signal waits to be taken: one load, for every
// delivery point.
inline bool terminationRequested() { return detail::terminationSignal != 0; }

// poll() for the machine's host calls that wait for a peer (a FIFO, a
// terminal, a socket): while the program's body runs, a termination signal
// ends the wait and the program at once, also one that came just before
// the wait began. Elsewhere (before the body, in the exit procedures) it is
// plain poll(), which a signal interrupts with EINTR. timeoutMillis < 0
// waits without limit.
int pollHost(pollfd* fds, nfds_t count, int timeoutMillis);
// Waits without limit until fd has one of the events (or an error or
// hang-up to report); false when poll itself fails.
bool waitForHost(int fd, short events);

}  // namespace pc
