// The console of a machine without a terminal: the base console shows
// nothing and is never typed on.
#include "pc/console/console.h"

namespace pc {

std::unique_ptr<Console> makeHeadlessConsole() { return std::make_unique<Console>(); }

}  // namespace pc
