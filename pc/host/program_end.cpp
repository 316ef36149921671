/*
 * Keeps the exit code and run-time error in two variables that outlast the unwinding, since the
 * thrown ProgramEnd is empty.
 */
#include "pc/host/program_end.h"

namespace pc {
namespace {
int currentExitCode = 0;
uint8_t currentRunError = 0;
}  // namespace

void halt(int code) {
  currentExitCode = code;
  throw ProgramEnd{};
}

void runError(uint8_t n) {
  setRunError(n);
  throw ProgramEnd{};
}

void setRunError(uint8_t n) {
  currentRunError = n;
  currentExitCode = n;
}

void checkIo(uint16_t code) {
  if (code != 0) runError(static_cast<uint8_t>(code));
}

int exitCode() { return currentExitCode; }
void setExitCode(int code) { currentExitCode = code; }
uint8_t pendingRunError() { return currentRunError; }
// The exit code stays: after runError(5), exitCode() still gives 5 until it is set anew.
void clearRunError() { currentRunError = 0; }

}  // namespace pc
