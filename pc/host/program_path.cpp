/*
 * Holds one process-wide path, empty until set; references already handed out see later changes.
 */
#include "pc/host/program_path.h"

namespace pc {
namespace {
std::string currentProgramPath;
}  // namespace

const std::string& programPath() { return currentProgramPath; }
void setProgramPath(std::string path) { currentProgramPath = std::move(path); }

}  // namespace pc
