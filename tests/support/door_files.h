// Test support: a host directory and the door's files, as the demo has them.
#pragma once

#include <string>

#include "machine_harness.h"

namespace support {

// Fills dir with bbs/PCEDOOR.DA0 (a local ANSI caller with the given minutes
// left) and door/ with the door's configuration, templates and screen.
void writeDoorSetup(const TempDir& dir, int16_t minutesLeft = 60);

}  // namespace support
