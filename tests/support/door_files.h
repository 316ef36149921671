// Test support: a host directory and the door's files, as the demo has them.
#pragma once

#include <string>

#include "machine_harness.h"

namespace support {

// Fills dir with bbs/PCEDOOR.DA0 (an ANSI caller with the given minutes
// left, at the keyboard or on COM1 with bbs/EXPRESS.CF0 beside it) and door/
// with the door's configuration, templates and screen.
void writeDoorSetup(const TempDir& dir, int16_t minutesLeft = 60, bool remote = false);

// The shell line that runs the door of dir on the sysop's terminal (tmux)
// with its caller on COM1 over raw TCP at port, then shows "EXIT=" and the
// exit code and keeps the pane; settings: more variables for the door,
// "NAME=value " each.
std::string sysopDoorCommand(const TempDir& dir, int port, const std::string& settings = "");

}  // namespace support
