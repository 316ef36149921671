#include "pc/board/program_runner.h"

#include <csetjmp>
#include <csignal>
#include <string>

#include "pc/board/machine.h"
#include "pc/board/power_on.h"
#include "pc/host/termination.h"
#include "pc/runtime/crt.h"
#include "pc/runtime/runtime.h"

namespace pc {
namespace {

sigjmp_buf faultJump;
volatile sig_atomic_t faultJumpArmed = 0;
volatile sig_atomic_t faultSignal = 0;

constexpr int kFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};

uint8_t runErrorForSignal(int signal) {
  switch (signal) {
    case SIGFPE: return 200;  // division by zero
    case SIGILL: return 207;  // invalid (floating point) operation
    default: return 204;      // invalid pointer operation
  }
}

void onFault(int signal) {
  if (faultJumpArmed) {
    faultSignal = signal;
    siglongjmp(faultJump, 1);
  }
  // A fault outside the program's body: leave the terminal usable and let
  // the default action happen.
  shutDownMachine();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void onTermination(int signal) { requestTermination(signal); }

struct SavedHandlers {
  struct sigaction fault[std::size(kFaultSignals)];
  struct sigaction termination[std::size(kTerminationSignals)];
  struct sigaction pipe;
};

void installHandlers(SavedHandlers& saved) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  action.sa_handler = onFault;
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i)
    sigaction(kFaultSignals[i], &action, &saved.fault[i]);
  action.sa_flags = 0;
  action.sa_handler = onTermination;
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
    sigaction(kTerminationSignals[i], &action, &saved.termination[i]);
  // A peer closing the line is seen as an error on the write, not a signal.
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, &saved.pipe);
}

void restoreHandlers(const SavedHandlers& saved) {
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i)
    sigaction(kFaultSignals[i], &saved.fault[i], nullptr);
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
    sigaction(kTerminationSignals[i], &saved.termination[i], nullptr);
  sigaction(SIGPIPE, &saved.pipe, nullptr);
}

// Runs one piece of the program (its body or an exit procedure) until it
// returns, ends the program or faults.
template <typename Body>
void runGuarded(const Body& body) {
  if (sigsetjmp(faultJump, 1) == 0) {
    faultJumpArmed = 1;
    try {
      body();
    } catch (const ProgramEnd&) {
    }
  } else {
    setRunError(runErrorForSignal(faultSignal));
  }
  faultJumpArmed = 0;
}

}  // namespace

int runProgram(const std::function<void()>& body) {
  setExitCode(0);
  clearRunError();
  setExitProcedure(nullptr);
  clearTerminationRequest();
  SavedHandlers saved;
  installHandlers(saved);

  setProgramBodyRunning(true);
  runGuarded(body);
  setProgramBodyRunning(false);
  // Exit procedures: each one may put back the one it replaced.
  while (ExitProcedure procedure = exitProcedure()) {
    setExitProcedure(nullptr);
    runGuarded(procedure);
  }
  if (pendingRunError() != 0) {
    crt().writeLine("Runtime error " + std::to_string(pendingRunError()) + ".");
  }

  shutDownMachine();
  restoreHandlers(saved);
  clearTerminationRequest();
  return exitCode() & 0xFF;
}

}  // namespace pc
