// The console of a machine without a terminal.
#pragma once

#include <memory>

#include "pc/console/console.h"

namespace pc {

std::unique_ptr<Console> makeHeadlessConsole();

}  // namespace pc
