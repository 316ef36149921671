// The logon-mode door's program: configures the machine from the
// environment and runs the door on it.
#include <cstdio>
#include <string>

#include "door/logon_mode.h"
#include "pc/machine.h"
#include "pc/power_on.h"
#include "pc/program_runner.h"
#include "pc/runtime/runtime.h"

int main(int argc, char** argv, char** envp) {
  pc::MachineConfig config;
  std::string error;
  if (!pc::MachineConfig::fromProcess(argc, argv, envp, config, error)) {
    std::fprintf(stderr, "keldmor: %s\n", error.c_str());
    return 1;
  }
  pc::resetMachine(config);
  return pc::runProgram([] { door::logonModeMain(); });
}
