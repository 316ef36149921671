// The board's state, shared by the board's own files (the delivery points,
// inputs and waits of machine*.cpp, and power_on.cpp); no part of the
// machine includes it.
#pragma once

#include <poll.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pc/board/com_ports.h"
#include "pc/board/machine_config.h"
#include "pc/drivers/fossil.h"

namespace pc {

struct Machine {
  Machine(UartShortcut& shortcut, ComPorts::Report report, CallerWait wait) : com(shortcut, report, wait) {}

  MachineConfig config;
  ComPorts com;
  // With TESSEL_FOSSIL=on the resident FOSSIL driver serves the COM ports'
  // lines in place of UARTs (both reading one line would split its input).
  std::array<std::shared_ptr<Line>, kComPortCount> fossilLines;
  std::unique_ptr<FossilDriver> fossil;
  int64_t lastPoll = 0;
  // The delivery points from the last look at the host clock to the next,
  // and the bytes the lines had moved at it.
  uint32_t lookCount = 1;
  uint64_t movedAtLook = 0;
  // detail::fastPath.calls() after the last keyboard test that found
  // nothing: a test that finds calls() still there follows it with no other
  // machine call between, in a tight poll.
  uint32_t nothingFoundAt = ~0u;
  int64_t pollTimeOwed = 0;       // host micros of a tight poll not yet spent
  int64_t lastRender = 0;
  uint32_t servedAtIdle = 0;  // interrupts served when the last idle call ended
  int64_t lastInput = 0;      // host monotonic micros of the last keys or line bytes taken
  // Host monotonic micros of the last idle call that found an interrupt
  // served since the one before.
  int64_t lastServed = 0;
  // The local time before which the program has nothing of its own due
  // (setNextDue), while it says so.
  std::optional<int64_t> programDueAt;
  // Virtual clock: the last idle call took keys or line bytes, which the
  // program's next pass handles.
  bool tookVirtualInput = false;
  // The descriptors of the last poll of the host's sources, kept for their
  // storage.
  std::vector<pollfd> pollFds;
  bool shutDown = false;
};

namespace detail {
extern std::unique_ptr<Machine> currentMachine;
}

// A machine call before any set-up gets a default machine, which power-on
// builds through this hook.
using DefaultMachineStart = void (*)();
void setDefaultMachineStart(DefaultMachineStart start);
// Kept out of m(), which every machine call goes through.
[[gnu::noinline]] Machine& startDefaultMachine();

inline Machine& m() {
  if (!detail::currentMachine) [[unlikely]]
    return startDefaultMachine();
  return *detail::currentMachine;
}

}  // namespace pc
