#include "kit/shell/command_runner.h"

#include <vector>

#include "comm/port_ops.h"
#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/shell/environment.h"
#include "kit/shell/program_search.h"
#include "kit/shell/redirection.h"
#include "kit/shell/swapper.h"

namespace kit {
namespace {

// The most DOS takes as an environment: a block is built for the child only
// up to this size.
constexpr size_t kMostEnvironmentBytes = 32768;
// How long the caller's last output may take to leave before the port is
// set aside: two seconds, far more than a line of text needs at any speed.
constexpr uint16_t kDrainTicks = 36;

// What was sent reaches the caller before the port is set aside, so that
// the caller reads it while the child runs, not after.
void drainCallersOutput() {
  const DoorState& state = doorState();
  if (state.localMode || state.callPort == nullptr) return;
  if (comm::carrierDetected(state.callPort) && !comm::transmitterEmpty(state.callPort))
    comm::drainOutput(state.callPort, kDrainTicks);
}

}  // namespace

uint16_t execProgram(std::string_view program, std::string_view tail, uint16_t swapFlags,
                     [[maybe_unused]] uint16_t needed, bool passEnv) {
  findCommandProcessor();
  pc::Text path(program);
  const int16_t kind = findProgram(path);
  if (kind <= found::kNothing) return static_cast<uint16_t>(shellresult::kNotFound - kind);
  pc::Text fullTail(tail);
  if (kind == found::kBatchFile || kind == found::kCommandProcessor) {
    if (comspecPath().empty()) return shellresult::kNoCommandProcessor;
    pc::Text processorTail = comspecArgs();
    if (kind == found::kBatchFile) {
      processorTail += "/c ";
      processorTail += path;
      processorTail += ' ';
    }
    processorTail += tail;
    fullTail = processorTail;
    path = comspecPath();
  }
  RedirectionNames names;
  if (const size_t sign = fullTail.view().find_first_of("<>"); sign != std::string_view::npos) {
    if (!parseRedirection(fullTail, sign, names)) return shellresult::kRedirection;
  }
  std::vector<char> environment;
  if (passEnv && envCopyExists()) {
    environment = envBlock();
    if (environment.size() > kMostEnvironmentBytes) return shellresult::kNoEnvironmentMemory;
  }
  return swapDecision(swapFlags, SwapRequest{path, fullTail, environment, names});
}

uint16_t runShell(std::string_view command) {
  pc::Text tail;
  if (!command.empty()) {
    tail = "/C ";
    tail += command;
  }
  drainCallersOutput();
  suspendPort();
  const uint16_t result = execProgram("", tail, kShellSwapFlags, kShellNeededParagraphs, true);
  resumePort();
  return result;
}

void runSysopShell(std::string_view promptEntry) {
  setEnvEntry(promptEntry);
  const std::string why = whyNotRun(runShell(""));
  if (!why.empty()) writeLocalLine("No shell: " + why + ".");
}

void initShell() {
  resetEnvCopy();
  resetCommandProcessor();
}

}  // namespace kit
