/*
 * Matches DOS wildcard searches against host directories by bringing both sides to the same
 * 11-character form, 8 for the name and 3 for the extension, without the dot. A search record
 * carries the pattern, the wanted attributes and the host names still to be tried; findNextEntry
 * takes names off the back of that list until one fits, so repeated calls on one record walk the
 * directory. The list is a snapshot, and each name's attributes, size and time are read only when
 * its turn comes.
 */
#include "pc/dos/find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "pc/dos/host_files.h"
#include "pc/dos/path.h"

namespace pc::dos_detail {
namespace {

constexpr size_t kNameWidth = 8;
constexpr size_t kExtensionWidth = 3;

// Characters past the field's width are dropped, and so is whatever follows a "*" within the part.
// The caller has filled the pattern with blanks, which remain as the padding.
void fillField(std::string& pattern, size_t start, size_t width, std::string_view part) {
  for (size_t i = 0; i < width && i < part.size(); ++i) {
    if (part[i] == '*') {
      std::fill(pattern.begin() + static_cast<std::ptrdiff_t>(start + i),
                pattern.begin() + static_cast<std::ptrdiff_t>(start + width), '?');
      return;
    }
    pattern[start + i] = asciiUpper(part[i]);
  }
}

bool allowedInShortName(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > ' ' && byte != 0x7F && std::strchr("\"*+,/:;<=>?[\\]|.", c) == nullptr;
}

}  // namespace

std::string shortPattern(std::string_view name) {
  std::string pattern(kNameWidth + kExtensionWidth, ' ');
  const size_t dot = name.find('.');
  fillField(pattern, 0, kNameWidth, name.substr(0, dot));
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    fillField(pattern, kNameWidth, kExtensionWidth, extension.substr(0, extension.find('.')));
  }
  return pattern;
}

std::optional<std::string> shortName(std::string_view hostName) {
  const size_t dot = hostName.find('.');
  const std::string_view base = hostName.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : hostName.substr(dot + 1);
  // A name starting with a dot has an empty base and is refused, as is one ending in its only dot.
  // "a.b.c" passes the lengths with the extension "b.c", but the character test below refuses its
  // second dot.
  if (base.empty() || base.size() > kNameWidth || extension.size() > kExtensionWidth ||
      (dot != std::string_view::npos && extension.empty())) {
    return std::nullopt;
  }
  if (!std::all_of(base.begin(), base.end(), allowedInShortName) ||
      !std::all_of(extension.begin(), extension.end(), allowedInShortName)) {
    return std::nullopt;
  }
  std::string name(kNameWidth + kExtensionWidth, ' ');
  std::transform(base.begin(), base.end(), name.begin(), asciiUpper);
  std::transform(extension.begin(), extension.end(), name.begin() + kNameWidth, asciiUpper);
  return name;
}

bool matchesShortPattern(const std::string& pattern, const std::string& name) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

std::vector<std::string> searchOrder(const std::string& hostDirectory) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, the same as one without entries.
  if (DIR* dir = opendir(hostDirectory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  // Descending order lets findNextEntry take names with pop_back, which moves no other element.
  std::sort(names.begin(), names.end(), std::greater<>());
  return names;
}

bool findNextEntry(SearchRec& rec) {
  // Hidden, system and directory entries only when the search asks for them.
  const uint8_t onRequest = attr::kHidden | attr::kSystem | attr::kDirectory;
  while (!rec.pending.empty()) {
    const std::string hostName = std::move(rec.pending.back());
    rec.pending.pop_back();
    const std::optional<std::string> name = shortName(hostName);
    if (!name || !matchesShortPattern(rec.pattern, *name)) continue;
    const std::string hostPath = joinHostPath(rec.hostDirectory, hostName);
    struct stat st;
    // An entry deleted since the list was made, or a link whose target is missing, is passed over
    // and does not end the search.
    if (stat(hostPath.c_str(), &st) != 0) continue;
    const uint8_t attributes = attributesOf(hostPath, st);
    // Skips an entry that has an on-request attribute the search did not name. Asking for
    // directories therefore adds them to the plain files, and read-only or archive never rules an
    // entry out.
    if (attributes & onRequest & ~rec.searchAttr) continue;
    const uint32_t dateTime = packedDateTime(st.st_mtime);
    rec.attr = attributes;
    rec.date = static_cast<uint16_t>(dateTime >> 16);
    rec.time = static_cast<uint16_t>(dateTime);
    // DOS has 32 bits for a size, so larger files show FFFFFFFFh.
    rec.size =
        S_ISDIR(st.st_mode) ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
    rec.name = hostName;
    return true;
  }
  return false;
}

}  // namespace pc::dos_detail
