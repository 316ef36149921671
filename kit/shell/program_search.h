// Finding the program to run: the DOS extension order, the PATH, and the
// command processor named by COMSPEC.
#pragma once

#include <cstdint>

#include "pc/runtime/text.h"

namespace kit {

namespace found {
inline constexpr int16_t kNothing = 0;
inline constexpr int16_t kProgram = 1;           // a .COM or .EXE
inline constexpr int16_t kBatchFile = 2;         // a .BAT, run by the command processor
inline constexpr int16_t kCommandProcessor = 3;  // an empty name: the command processor itself
// Errors below checkPath's: a name with wildcards or without a file name,
// and no command processor for an empty name.
inline constexpr int16_t kBadName = -3;
inline constexpr int16_t kNoCommandProcessor = -7;
}  // namespace found

// Resolves path (which receives the full path found) to a program, a
// batch file or the command processor; 0 when nothing is found, or one of
// checkPath's errors.
int16_t findProgram(pc::Text& path);

// The command processor and the switches it is given, found from COMSPEC
// (else COMMAND.COM in the current directory or on the PATH) the first time
// and kept; the path is empty when there is none.
void findCommandProcessor();
const pc::Text& comspecPath();
const pc::ShortString<128>& comspecArgs();
// Forgets them (part of the units' initialisation).
void resetCommandProcessor();

}  // namespace kit
