// The console on the sysop's terminal (tty.cpp says how it uses it).
#pragma once

#include <memory>

#include "pc/console/console.h"

namespace pc {

// Console on the terminal open as inFd/outFd (usually 0 and 1); nullptr when
// they are not a terminal.
std::unique_ptr<Console> makeTtyConsole(int inFd, int outFd);

}  // namespace pc
