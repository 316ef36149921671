// The DOS environment of a program the host starts: the host's variables,
// with the two a DOS program relies on in DOS form. COMSPEC names the
// command processor (DOS's own always sets it; the machine's is
// C:\COMMAND.COM, the host shell) and PATH lists the host's directories as
// paths on the drives, separated by ";".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pc {

inline constexpr char kCommandProcessor[] = "C:\\COMMAND.COM";

// driveDirectories: the host directory of each drive A: .. Z: ("" for none,
// C: the host root when empty). A PATH directory on no drive is left out.
std::vector<std::string> dosEnvironmentOf(const std::vector<std::string>& host,
                                          const std::vector<std::string>& driveDirectories);

namespace dos_detail {
class Drives;

// A DOS program keeps an entry of its environment in a length-prefixed
// text: a longer one reaches the program's children cut to this length.
inline constexpr size_t kLongestKeptEntry = 255;

// An entry of the program's environment too long for a DOS program to
// keep whole: its DOS form and the host's own entry.
struct LongEntry {
  std::string dos;
  std::string host;
};

// The entries of dos (made from host by dosEnvironmentOf) longer than
// kLongestKeptEntry, each with the host entry of the same name.
std::vector<LongEntry> longEntriesOf(const std::vector<std::string>& host,
                                     const std::vector<std::string>& dos);

// The environment a host program gets from a DOS one: PATH back in host
// form (the directories that exist, separated by ":"), as the host's
// programs and shells look their commands up in it. An entry that is a
// long entry cut to kLongestKeptEntry is the host's entry whole, so that
// a host PATH longer than a DOS program keeps still reaches its children.
std::vector<std::string> hostEnvironmentOf(const std::vector<std::string>& dos, const Drives& drives,
                                           const std::vector<LongEntry>& longEntries);

// Whether the entry ("NAME=value") sets the variable; names compare
// without regard to case.
bool namesVariable(std::string_view entry, std::string_view name);
}  // namespace dos_detail

}  // namespace pc
