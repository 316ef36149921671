/*
 * Runs a door's body on a freshly reset machine, between the bridge's start and its finish; when
 * the setup fails, it reports why and returns 1 without running the body.
 */
#include "kit/bridge/door_program.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/bridge/bridge.h"
#include "pc/board/power_on.h"
#include "pc/board/program_runner.h"

namespace kit {
namespace {

void report(std::string_view name, const std::string& message) {
  // A view need not end in a NUL, so its length bounds the print.
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), message.c_str());
}

}  // namespace

int runDoorProgram(int argc, char** argv, std::string_view name, const std::function<void()>& body) {
  std::vector<std::string> arguments(argv, argv + argc);
  bridge::DropFileBridge dropFileBridge;
  std::string error;
  // The bridge sets PCEXPRESS and the line, which the machine reads once
  // when it is configured.
  if (!dropFileBridge.start(arguments, error)) {
    report(name, error);
    return 1;
  }
  // Built only after start, which may shorten the list; the pointers lead into its strings.
  std::vector<char*> argumentPointers;
  for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
  argumentPointers.push_back(nullptr);
  pc::MachineConfig config;
  if (!pc::MachineConfig::fromProcess(static_cast<int>(arguments.size()), argumentPointers.data(), environ,
                                      config, error)) {
    // The bridge's destructor still removes the scratch directory; nothing is written back.
    report(name, error);
    return 1;
  }
  pc::resetMachine(config);
  const int exitCode = pc::runProgram(body);
  // A failed write-back is reported but leaves the exit code alone.
  for (const std::string& message : dropFileBridge.finish()) report(name, message);
  return exitCode;
}

}  // namespace kit
