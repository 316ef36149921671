// Where the shell's resident code lies in the program's load image: the
// stub and, after it, the three media's swap-in routines, which the swapper
// copies into the resident area before the child runs.
#pragma once

#include <cstdint>

#include "pc/chips/cpu.h"

namespace kit {

pc::FarAddress stubSourceAddress();
// The swap-in routine of a method (1 EMS, 2 XMS, 4 file).
pc::FarAddress swapInSourceAddress(uint8_t method);

}  // namespace kit
