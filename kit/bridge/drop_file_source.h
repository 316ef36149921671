// Where a BBS's text drop file comes from: named on the command line
// (-F PATH) or found in the host directory, and its format by its name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/bridge/bbs_call.h"

namespace kit::bridge {

struct DropFileSource {
  std::string path;
  DropFileFormat format = DropFileFormat::door32Sys;
  uint8_t node = 0;  // what DORINFO<n>.DEF's name says
};

// Takes "-F PATH" (or /F, either case) out of the arguments (argument 0 is
// the program). False with a message when it is malformed; path stays
// empty when there is none.
bool takeDropFileArgument(std::vector<std::string>& arguments, std::string& path, std::string& error);
// The node the kit will read (its -N switch, the last one given; 0
// without).
uint8_t nodeSwitchDigit(const std::vector<std::string>& arguments);
// The format a drop file's name says; nothing for a name of none.
std::optional<DropFileSource> sourceOfName(const std::string& path);
// In the host directory that holds no drop file of the kit's own for the
// node: DOOR32.SYS, DOOR.SYS, DORINFO<node>.DEF or DORINFO1.DEF, the first
// there, names in any case.
std::optional<DropFileSource> findInHostDirectory(const std::string& directory, uint8_t node);
// The host directory the environment names (PCEXPRESS, a host path;
// unset or empty: the current directory).
std::string hostDirectory();

}  // namespace kit::bridge
