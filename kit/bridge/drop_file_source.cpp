/*
 * Finds out which text drop file to use and what format it has. A path taken from the arguments
 * can go straight to sourceOfName; findInHostDirectory instead tries fixed names in a directory
 * and passes the first hit to the same function, so both ways agree on format and node.
 * sourceOfName compares in upper case but keeps the path as given.
 */
#include "kit/bridge/drop_file_source.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kit::bridge {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool isSwitch(const std::string& parameter, char letter) {
  return parameter.size() >= 2 && (parameter[0] == '-' || parameter[0] == '/') &&
         std::toupper(static_cast<unsigned char>(parameter[1])) == letter;
}

// The entry of directory whose name is name in any case; the exact name first.
std::optional<std::string> entryNamed(const std::string& directory, const std::string& name) {
  namespace fs = std::filesystem;
  // name must be in upper case, as only the entry's side is converted. A directory that cannot be
  // opened gives an empty iteration and so no entry.
  std::error_code error;
  if (fs::is_regular_file(fs::path(directory) / name, error)) return (fs::path(directory) / name).string();
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
    if (upper(entry.path().filename().string()) == name && entry.is_regular_file(error))
      return entry.path().string();
  }
  return std::nullopt;
}

}  // namespace

bool takeDropFileArgument(std::vector<std::string>& arguments, std::string& path, std::string& error) {
  path.clear();
  for (std::size_t i = 1; i < arguments.size();) {
    // Only a bare two-character switch counts, so "-FX" stays among the arguments.
    if (arguments[i].size() != 2 || !isSwitch(arguments[i], 'F')) {
      ++i;
      continue;
    }
    if (!path.empty()) {
      error = arguments[i] + " is given twice";
      return false;
    }
    // An empty path is refused because path being empty means that no switch was seen.
    if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
      error = arguments[i] + " needs the path of the BBS's drop file";
      return false;
    }
    path = arguments[i + 1];
    // i stays where it is, since the argument after the pair now stands there.
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                    arguments.begin() + static_cast<std::ptrdiff_t>(i + 2));
  }
  return true;
}

uint8_t nodeSwitchDigit(const std::vector<std::string>& arguments) {
  uint8_t node = 0;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& parameter = arguments[i];
    if (!isSwitch(parameter, 'N')) continue;
    // -N3 gives 3; -N and -N12 give 0, even after an earlier valid switch.
    node = parameter.size() == 3 && std::isdigit(static_cast<unsigned char>(parameter[2]))
               ? static_cast<uint8_t>(parameter[2] - '0')
               : 0;
  }
  return node;
}

std::optional<DropFileSource> sourceOfName(const std::string& path) {
  const std::string name = upper(std::filesystem::path(path).filename().string());
  if (name == "DOOR32.SYS") return DropFileSource{path, DropFileFormat::door32Sys, 0};
  if (name == "DOOR.SYS") return DropFileSource{path, DropFileFormat::doorSys, 0};
  // DORINFO<n>.DEF; the digit is the node.
  constexpr std::string_view kDorinfo = "DORINFO", kDef = ".DEF";
  if (name.size() == kDorinfo.size() + 1 + kDef.size() && name.starts_with(kDorinfo) &&
      name.ends_with(kDef)) {
    // DORINFOX.DEF is accepted too, with node 0.
    const char digit = name[kDorinfo.size()];
    return DropFileSource{
        path, DropFileFormat::dorinfoDef,
        static_cast<uint8_t>(std::isdigit(static_cast<unsigned char>(digit)) ? digit - '0' : 0)};
  }
  return std::nullopt;
}

std::optional<DropFileSource> findInHostDirectory(const std::string& directory, uint8_t node) {
  const std::string digit = std::to_string(node);
  if (entryNamed(directory, "PCEDOOR.DA" + digit)) return std::nullopt;
  // For node 3, DORINFO3.DEF is tried before DORINFO1.DEF; the source's node comes from the name
  // found, so the second gives 1.
  const std::string names[] = {"DOOR32.SYS", "DOOR.SYS", "DORINFO" + digit + ".DEF", "DORINFO1.DEF"};
  for (const std::string& name : names) {
    if (auto path = entryNamed(directory, name)) return sourceOfName(*path);
  }
  return std::nullopt;
}

std::string hostDirectory() {
  const char* value = std::getenv("PCEXPRESS");
  std::string directory = value != nullptr && *value != '\0' ? value : ".";
  std::replace(directory.begin(), directory.end(), '\\', '/');
  return directory;
}

}  // namespace kit::bridge
