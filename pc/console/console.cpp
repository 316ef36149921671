/*
 * Holds the machine's one console; setConsole must run before console() dereferences it.
 */
#include "pc/console/console.h"

namespace pc {
namespace {
std::unique_ptr<Console> current;
}  // namespace

Console& console() { return *current; }
void setConsole(std::unique_ptr<Console> console) { current = std::move(console); }

}  // namespace pc
