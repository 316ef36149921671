/*
 * Holds the current machine and the hook that builds a default one; startDefaultMachine runs the
 * hook, which must set currentMachine, and aborts when none is set.
 */
#include "pc/board/machine_state.h"

#include <cstdio>
#include <cstdlib>

namespace pc {
namespace {

DefaultMachineStart defaultMachineStart = nullptr;

}  // namespace

std::unique_ptr<Machine> detail::currentMachine;

void setDefaultMachineStart(DefaultMachineStart start) { defaultMachineStart = start; }

Machine& startDefaultMachine() {
  if (defaultMachineStart == nullptr) {
    std::fputs("the machine was used before it could be powered on\n", stderr);
    std::abort();
  }
  defaultMachineStart();
  return *detail::currentMachine;
}

}  // namespace pc
