#include "kit/shell/swap_directory.h"

#include <algorithm>

#include "kit/shell/environment.h"
#include "kit/shell/path_check.h"
#include "kit/shell/swap_layout.h"

namespace kit {
namespace {

constexpr std::string_view kSwapFileName = "TESSEL.$$$";
// The record the stub reads the name back from keeps 80 characters.
constexpr size_t kMostNameCharacters = swapinfo::kSwapFileNameSize - 1;

bool exists(std::string_view name) {
  PathParts parts;
  const int16_t bits = checkPath(name, true, parts);
  return bits >= 0 && (bits & pathbits::kExists);
}

// The next name: the character at the position counted up; from "Z" on the
// count moves one to the left, over the dot.
bool countUp(pc::Text& name, size_t nameStart) {
  size_t at = name.size() - 1;
  while (static_cast<unsigned char>(name[at]) >= 'Z') {
    if (at == nameStart) return false;
    --at;
    if (name[at] == '.') {
      if (at == nameStart) return false;
      --at;
    }
  }
  ++name[at];
  return true;
}

}  // namespace

std::vector<pc::Text> swapDirectories() {
  const pc::Text candidates[] = {getEnvValue("TMP"), getEnvValue("TEMP"), ".\\", "\\"};
  std::vector<pc::Text> directories;
  for (const pc::Text& candidate : candidates) {
    if (candidate.empty()) continue;
    PathParts parts;
    const int16_t bits = checkPath(candidate, false, parts);
    if (bits < 0 || !(bits & pathbits::kIsDirectory) || (bits & pathbits::kIsReadOnly)) continue;
    if (std::find(directories.begin(), directories.end(), parts.fullPath) == directories.end())
      directories.push_back(parts.fullPath);
  }
  return directories;
}

bool findSwapDirectory(pc::Text& path) {
  const std::vector<pc::Text> directories = swapDirectories();
  if (directories.empty()) return false;
  path = directories.front();
  return true;
}

bool numberedSwapFile(std::string_view directory, pc::Text& name) {
  if (directory.size() + kSwapFileName.size() > kMostNameCharacters) return false;
  name = directory;
  name += kSwapFileName;
  while (exists(name)) {
    if (!countUp(name, directory.size())) return false;
  }
  return true;
}

}  // namespace kit
