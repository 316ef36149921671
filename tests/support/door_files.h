// Test support: a host directory and the door's files, as the demo has them.
#pragma once

#include <string>

#include "machine_harness.h"

namespace support {

// Fills dir with bbs/PCEDOOR.DA0 (an ANSI caller with the given minutes
// left, at the keyboard or on COM1 with bbs/EXPRESS.CF0 beside it) and door/
// with the door's configuration, templates and screen.
void writeDoorSetup(const TempDir& dir, int16_t minutesLeft = 60, bool remote = false);

}  // namespace support
