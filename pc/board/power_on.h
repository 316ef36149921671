// Power-on: building the machine's parts in order from its configuration
// (machine_config.h), and shutting the machine down at the end of the
// program.
#pragma once

#include "pc/board/machine_config.h"

namespace pc {

// Builds a fresh machine from the configuration (dropping the previous one).
// A COM port whose setting is malformed or whose line cannot be built is
// reported on standard error and left without a UART.
void resetMachine(const MachineConfig& config);
// Ends the machine's use of the host: restores the terminal and leaves the
// final screen readable (on the terminal, or for a headless machine on
// standard error, see reportsOnStandardError), writes the screen dump. Safe
// to call more than once.
void shutDownMachine();
const MachineConfig& machineConfig();

}  // namespace pc
