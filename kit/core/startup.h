// The door kit's core (kit/core/): what every door built on the kit uses to
// run a call: start-up, command line and exit; the host BBS's files; caller
// I/O; colour codes and macros; display files; error reporting; the key
// wait and watchdogs; opening the caller's port.
//
// The kit's start-up, its command-line switches and its exit procedure.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

// Called once by the door after the units' initialisation: installs the
// kit's exit procedure, reads the switches and the host files, and opens the
// caller's port unless in local mode. May end the program.
void kitStartUp();
// One pass (1 or 2) over the command-line switches.
void readSwitches(int pass);
[[noreturn]] void showSwitchHelp();
[[noreturn]] void abnormalTermination(std::string_view text, uint8_t kind);
// The kit's rule line: 80 characters with its name and notice.
std::string_view kitRuleLine();

}  // namespace kit
