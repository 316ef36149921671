// A door on the kit as the host process's program: the drop-file bridge,
// the machine configured from the environment, the door's body run on it.
#pragma once

#include <functional>
#include <string_view>

namespace kit {

// Returns the program's exit code: the door's, or 1 when the BBS's drop
// file or a TESSEL_* setting cannot be used (said on standard error after
// name, the program's name).
int runDoorProgram(int argc, char** argv, std::string_view name, const std::function<void()>& body);

}  // namespace kit
