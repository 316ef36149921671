#include "pc/console/headless.h"

namespace pc {

// The base console shows nothing and is never typed on.
std::unique_ptr<Console> makeHeadlessConsole() { return std::make_unique<Console>(); }

}  // namespace pc
