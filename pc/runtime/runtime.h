// The program's run time, as a compiler's run-time library gave it on the
// PC: the exit-procedure chain here; ending the program and run-time errors
// come from the host (pc/host/program_end.h, included: a door ends through
// halt), and so do termination requests (pc/host/termination.h); the screen
// and keyboard library is crt.h, text files textfile.h; the program runner
// is the board's (pc/program_runner.h).
//
// halt(code) unwinds to the runner, which then runs the exit procedures: it
// takes the current exit procedure, clears it and calls it, and repeats
// while a procedure has put another one (usually the one it replaced) back.
// A procedure that ends the program itself only ends that procedure; the
// chain goes on with whatever is installed then.
#pragma once

#include "pc/host/program_end.h"

namespace pc {

using ExitProcedure = void (*)();

ExitProcedure exitProcedure();
void setExitProcedure(ExitProcedure procedure);

}  // namespace pc
