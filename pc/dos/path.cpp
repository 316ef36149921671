/*
 * Translates between DOS paths and host paths by text first and host lookups second. A DOS path is
 * cut into components, put behind the drive's current directory unless it starts at the root, and
 * stripped of its dots; then each name is looked up in the host directory found so far, so its
 * real spelling carries into the next step. The reverse direction picks a drive by comparing root
 * prefixes. Both rely on roots having no trailing slash except "/" itself, and on current
 * directories being stored relative to the root with "/" between names.
 */
#include "pc/dos/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>

#include "pc/dos/dos_types.h"

namespace pc::dos_detail {
namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool hasDriveLetter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && asciiUpper(path[0]) >= 'A' &&
         asciiUpper(path[0]) <= 'Z';
}

// Empty components are dropped, so doubled, leading and trailing separators have no effect:
// "\A\\B\" gives "A" and "B".
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool isDirectory(const std::string& hostPath) {
  struct stat st;
  // stat() follows symbolic links, so a link to a directory can be walked through.
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host's spelling of a name in a directory: the name itself when it
// exists as given, else the first entry equal to it ignoring case, else the
// name as given (a file about to be created).
std::string hostSpelling(const std::string& directory, const std::string& name) {
  struct stat st;
  // lstat() does not follow links, so even a dangling link counts as an existing name. The exact
  // match comes first so that "a" and "A" in one directory both stay reachable; otherwise
  // directory order decides.
  if (lstat(joinHostPath(directory, name).c_str(), &st) == 0) return name;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return name;
  std::string spelling = name;
  while (const dirent* entry = readdir(dir)) {
    if (equalsIgnoringCase(entry->d_name, name)) {
      spelling = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return spelling;
}

// Drive roots are kept as real paths so that the host's working directory
// (always a real path) can be found below them.
std::string normalizedRoot(std::string_view directory) {
  std::string root(directory);
  // realpath() fails for a directory that does not exist; the text is then kept, less its trailing
  // slashes, which relativeBelow() could not match.
  if (char* real = realpath(root.c_str(), nullptr)) {
    root = real;
    free(real);
    return root;
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// The part of a host path below a root directory, or nothing.
std::optional<std::string> relativeBelow(std::string_view root, std::string_view hostPath) {
  if (root == "/") {
    if (hostPath.empty() || hostPath[0] != '/') return std::nullopt;
    return std::string(hostPath.substr(1));
  }
  if (hostPath == root) return std::string();
  // The character after the prefix must be a slash, or "/home/ab" would count as below "/home/a".
  // The root "/" is handled apart because it already ends in that slash.
  if (hostPath.size() > root.size() && hostPath.substr(0, root.size()) == root &&
      hostPath[root.size()] == '/') {
    return std::string(hostPath.substr(root.size() + 1));
  }
  return std::nullopt;
}

std::string workingDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  buffer.resize(buffer.find('\0'));
  return buffer;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded; other bytes must match exactly.
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

std::string joinHostPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// Both results are views into dosPath and live only as long as its text. Without a separator a
// drive still splits off: "C:A.TXT" gives "C:" and "A.TXT".
std::pair<std::string_view, std::string_view> splitLastComponent(std::string_view dosPath) {
  const size_t separator = dosPath.find_last_of("\\/");
  if (separator != std::string_view::npos) {
    return {dosPath.substr(0, separator + 1), dosPath.substr(separator + 1)};
  }
  if (hasDriveLetter(dosPath)) return {dosPath.substr(0, 2), dosPath.substr(2)};
  return {std::string_view(), dosPath};
}

Drives::Drives(const std::vector<std::string>& hostDirectories) {
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    std::string_view directory;
    if (drive < hostDirectories.size()) directory = hostDirectories[drive];
    if (drive == kDriveC && directory.empty()) directory = "/";
    if (!directory.empty()) roots_[drive] = normalizedRoot(directory);
  }
  // When the working directory lies outside C:'s root, the current directory stays empty, which is
  // the root.
  if (auto below = relativeBelow(roots_[kDriveC], workingDirectory())) {
    currentDirectories_[kDriveC] = *below;
  }
}

bool Drives::mapped(uint8_t drive) const { return drive < kDriveCount && !roots_[drive].empty(); }

void Drives::setCurrentDirectory(uint8_t drive, std::string relative) {
  currentDirectories_[drive] = std::move(relative);
}

ResolvedPath Drives::resolve(std::string_view dosPath) const {
  uint8_t drive = current_;
  if (hasDriveLetter(dosPath)) {
    drive = static_cast<uint8_t>(asciiUpper(dosPath[0]) - 'A');
    dosPath.remove_prefix(2);
  } else if (!dosPath.empty() && dosPath[0] == '/') {
    drive = kDriveC;  // a host absolute path; "\" alone means the current drive's root
  }
  if (!mapped(drive)) return {doserr::kInvalidDrive};

  // Dots are taken away by name before the host is asked, as DOS does.
  std::vector<std::string> parts;
  // A path without a leading separator starts from the current directory. With "src/lib" current,
  // "..\A.TXT" becomes "src", "A.TXT"; a ".." at the root removes nothing.
  if (dosPath.empty() || !isSeparator(dosPath[0])) parts = components(currentDirectories_[drive]);
  for (std::string& part : components(dosPath)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }

  ResolvedPath resolved{0, drive, roots_[drive], ""};
  for (size_t i = 0; i < parts.size(); ++i) {
    // Goes one level at a time because the spelling found for a directory is needed to search
    // inside it.
    const std::string name = hostSpelling(resolved.host, parts[i]);
    resolved.host = joinHostPath(resolved.host, name);
    resolved.relative = resolved.relative.empty() ? name : resolved.relative + "/" + name;
    if (i + 1 < parts.size() && !isDirectory(resolved.host)) return {doserr::kPathNotFound};
  }
  return resolved;
}

std::string Drives::dosPathOf(std::string_view hostPath) const {
  std::string absolute = !hostPath.empty() && hostPath[0] == '/'
                             ? std::string(hostPath)
                             : joinHostPath(workingDirectory(), hostPath);
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();

  std::optional<std::string> best;
  uint8_t bestDrive = 0;
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    // Only a longer root can replace the best one, so with equal roots the lower letter wins. With
    // C: on "/" and D: on "/data/dos", "/data/dos/a.txt" becomes "D:\a.txt".
    if (!mapped(drive) || (best && roots_[drive].size() <= roots_[bestDrive].size())) continue;
    if (auto below = relativeBelow(roots_[drive], absolute)) {
      best = std::move(below);
      bestDrive = drive;
    }
  }
  if (!best) return "";
  std::string dosPath = std::string(1, static_cast<char>('A' + bestDrive)) + ":\\";
  for (char c : *best) dosPath += c == '/' ? '\\' : c;
  return dosPath;
}

}  // namespace pc::dos_detail
