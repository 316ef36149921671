#include "pc/runtime/runtime.h"

#include <pthread.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include "pc/runtime/crt.h"
#include "pc/machine.h"

namespace pc {

namespace detail {
volatile sig_atomic_t terminationSignal = 0;
}  // namespace detail
using detail::terminationSignal;

namespace {

// Thrown by halt() and runError() and caught by the runner; it carries
// nothing, the exit code and error are in the run time's state.
struct ProgramEnd {};

ExitProcedure currentExitProcedure = nullptr;
int currentExitCode = 0;
uint8_t currentRunError = 0;
std::string currentProgramPath;

sigjmp_buf faultJump;
volatile sig_atomic_t faultJumpArmed = 0;
volatile sig_atomic_t faultSignal = 0;
// Termination requests end the program's body only; once it has ended, the
// exit procedures run to their end.
bool inBody = false;

constexpr int kFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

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

void onTermination(int signal) { terminationSignal = signal; }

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
    currentRunError = runErrorForSignal(faultSignal);
    currentExitCode = currentRunError;
  }
  faultJumpArmed = 0;
}

}  // namespace

ExitProcedure exitProcedure() { return currentExitProcedure; }
void setExitProcedure(ExitProcedure procedure) { currentExitProcedure = procedure; }

void halt(int code) {
  currentExitCode = code;
  throw ProgramEnd{};
}

void runError(uint8_t n) {
  currentRunError = n;
  currentExitCode = n;
  throw ProgramEnd{};
}

void checkIo(uint16_t code) {
  if (code != 0) runError(static_cast<uint8_t>(code));
}

int exitCode() { return currentExitCode; }
void setExitCode(int code) { currentExitCode = code; }
uint8_t pendingRunError() { return currentRunError; }
void clearRunError() { currentRunError = 0; }

const std::string& programPath() { return currentProgramPath; }
void setProgramPath(std::string path) { currentProgramPath = std::move(path); }

void checkTerminationRequest() {
  if (!terminationRequested() || !inBody) return;
  int signal = terminationSignal;
  terminationSignal = 0;
  halt(128 + signal);
}

int pollHost(pollfd* fds, nfds_t count, int timeoutMillis) {
  sigset_t termination, previous;
  sigemptyset(&termination);
  for (int signal : kTerminationSignals) sigaddset(&termination, signal);
  // Held back from the check until ppoll() lets them in, so that none slips
  // in between and leaves the wait to run its course.
  pthread_sigmask(SIG_BLOCK, &termination, &previous);
  if (terminationRequested() && inBody) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    checkTerminationRequest();
  }
  timespec timeout{timeoutMillis / 1000, (timeoutMillis % 1000) * 1'000'000L};
  int ready = ppoll(fds, count, timeoutMillis < 0 ? nullptr : &timeout, &previous);
  int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (ready < 0 && error == EINTR) checkTerminationRequest();
  errno = error;
  return ready;
}

bool waitForHost(int fd, short events) {
  pollfd waiting{fd, events, 0};
  for (;;) {
    int ready = pollHost(&waiting, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

int runProgram(const std::function<void()>& body) {
  currentExitCode = 0;
  currentRunError = 0;
  currentExitProcedure = nullptr;
  terminationSignal = 0;
  SavedHandlers saved;
  installHandlers(saved);

  inBody = true;
  runGuarded(body);
  inBody = false;
  // Exit procedures: each one may put back the one it replaced.
  while (currentExitProcedure != nullptr) {
    ExitProcedure procedure = currentExitProcedure;
    currentExitProcedure = nullptr;
    runGuarded(procedure);
  }
  if (currentRunError != 0) {
    crt().writeLine("Runtime error " + std::to_string(currentRunError) + ".");
  }

  shutDownMachine();
  restoreHandlers(saved);
  terminationSignal = 0;
  return currentExitCode & 0xFF;
}

}  // namespace pc
