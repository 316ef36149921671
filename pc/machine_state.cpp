/*
 * Owns the current machine and can start a default-configured one.
 */
#include "pc/machine_state.h"

namespace pc {

std::unique_ptr<Machine> detail::currentMachine;

Machine& startDefaultMachine() {
  resetMachine(MachineConfig{});
  // Needs resetMachine to have filled the pointer first.
  return *detail::currentMachine;
}

}  // namespace pc
