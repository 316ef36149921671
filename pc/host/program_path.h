// The running program's path, as the host started it and DOS names it.
#pragma once

#include <string>

namespace pc {

// Full DOS path of the running program (what the kit names in its reports).
const std::string& programPath();
void setProgramPath(std::string path);

}  // namespace pc
