// The DOS shell (kit/shell/): running a program, a batch file, a command
// line or an interactive command processor while the door waits, with the
// door swapped out of memory. Built on the kit's core (the call's port is
// set aside around the child).
//
// The command runner: from a program name and a command tail to what DOS
// runs, and one 16-bit result code.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/shell/shell_results.h"

namespace kit {

// Swap flags (see swapper.h); what the kit's own shell asks for: any of the
// three media, and no preallocation of a swap file on a network drive.
inline constexpr uint16_t kShellSwapFlags = 0x0207;
// Paragraphs the kit's shell says it needs: more than DOS ever has free, so
// the door always swaps.
inline constexpr uint16_t kShellNeededParagraphs = 0xFFFF;

// Runs the program (empty: the command processor) with the command tail;
// needed is the paragraphs the child wants free (the door swaps out
// whatever it is), passEnv whether it gets the kit's environment copy.
uint16_t execProgram(std::string_view program, std::string_view tail, uint16_t swapFlags, uint16_t needed,
                     bool passEnv);
// Runs the command through the command processor ("/C command"), or an
// interactive one for an empty command, with the call's port set aside.
uint16_t runShell(std::string_view command);
// The sysop's shell: an interactive command processor whose environment
// holds the given PROMPT entry. When it could not run, the local screen
// alone says why (the caller only waits).
void runSysopShell(std::string_view promptEntry);
// The shell's start-up: no environment copy, no command processor known.
void initShell();

}  // namespace kit
