/*
 * Translates environments between the host and a DOS program in both directions, entry by entry
 * and in order. Going to DOS, PATH is rebuilt directory by directory and a COMSPEC is supplied
 * when the host sets none; coming back, PATH becomes a list of host directories again. Entries too
 * long for a DOS program are paired up from the two lists beforehand, and the way back uses those
 * pairs to replace cut copies with the host's text.
 */
#include "pc/dos/environment.h"

#include <sys/stat.h>

#include <string_view>

#include "pc/dos/dos_types.h"
#include "pc/dos/path.h"

namespace pc {

namespace dos_detail {

// The "=" must stand right after the name, so "PATHEXT=.COM" does not count as PATH. The size test
// comes first and keeps that index inside the entry.
bool namesVariable(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry[name.size()] == '=' &&
         equalsIgnoringCase(entry.substr(0, name.size()), name);
}

namespace {

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The host's entry whole when entry is one of the long ones as a DOS
// program cut it.
const std::string* wholeEntryOf(std::string_view entry, const std::vector<LongEntry>& longEntries) {
  // A cut entry has exactly the limit's length, so any other length is ruled out at once. The
  // pointer returned leads into longEntries and lasts only as long as that vector is unchanged.
  if (entry.size() != kLongestKeptEntry) return nullptr;
  for (const LongEntry& whole : longEntries)
    if (std::string_view(whole.dos).starts_with(entry)) return &whole.host;
  return nullptr;
}

}  // namespace

std::vector<LongEntry> longEntriesOf(const std::vector<std::string>& host,
                                     const std::vector<std::string>& dos) {
  std::vector<LongEntry> entries;
  for (const std::string& entry : dos) {
    if (entry.size() <= kLongestKeptEntry || entry.find('=') == std::string::npos) continue;
    for (const std::string& hostEntry : host) {
      if (!namesVariable(hostEntry, nameOf(entry))) continue;
      entries.push_back({entry, hostEntry});
      break;
    }
  }
  return entries;
}

std::vector<std::string> hostEnvironmentOf(const std::vector<std::string>& dos, const Drives& drives,
                                           const std::vector<LongEntry>& longEntries) {
  std::vector<std::string> host = dos;
  for (std::string& entry : host) {
    if (const std::string* whole = wholeEntryOf(entry, longEntries)) {
      entry = *whole;
      continue;
    }
    if (!namesVariable(entry, "PATH")) continue;
    std::string_view list = std::string_view(entry).substr(5);
    std::string hostList;
    while (!list.empty()) {
      const size_t semicolon = list.find(';');
      const std::string_view directory = list.substr(0, semicolon);
      // Without the npos test, semicolon + 1 would wrap to 0 and the last directory would be read
      // again for ever.
      list = semicolon == std::string_view::npos ? std::string_view() : list.substr(semicolon + 1);
      const ResolvedPath resolved =
          directory.empty() ? ResolvedPath{doserr::kPathNotFound} : drives.resolve(directory);
      struct stat st;
      if (resolved.error || stat(resolved.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      if (!hostList.empty()) hostList += ':';
      hostList += resolved.host;
    }
    // The first five characters keep the program's own spelling of "PATH=". The entry may change
    // only here, after the loop, because list is a view into it.
    entry = entry.substr(0, 5) + hostList;
  }
  return host;
}

}  // namespace dos_detail

namespace {

std::string dosPathList(std::string_view hostList, const dos_detail::Drives& drives) {
  std::string list;
  while (!hostList.empty()) {
    const size_t colon = hostList.find(':');
    const std::string_view directory = hostList.substr(0, colon);
    hostList = colon == std::string_view::npos ? std::string_view() : hostList.substr(colon + 1);
    if (directory.empty()) continue;
    const std::string dosDirectory = drives.dosPathOf(directory);
    if (dosDirectory.empty()) continue;
    // The separator is added only once a directory is known to stay, so those left out leave no
    // empty place between two semicolons.
    if (!list.empty()) list += ';';
    list += dosDirectory;
  }
  return list;
}

}  // namespace

std::vector<std::string> dosEnvironmentOf(const std::vector<std::string>& host,
                                          const std::vector<std::string>& driveDirectories) {
  const dos_detail::Drives drives(driveDirectories);
  std::vector<std::string> environment;
  bool hasCommandProcessor = false;
  for (const std::string& entry : host) {
    if (dos_detail::namesVariable(entry, "PATH")) {
      environment.push_back(entry.substr(0, 5) + dosPathList(std::string_view(entry).substr(5), drives));
      continue;
    }
    if (dos_detail::namesVariable(entry, "COMSPEC")) {
      if (entry.size() == 8) continue;  // set to nothing: none
      hasCommandProcessor = true;
    }
    environment.push_back(entry);
  }
  if (!hasCommandProcessor) environment.push_back(std::string("COMSPEC=") + kCommandProcessor);
  return environment;
}

}  // namespace pc
