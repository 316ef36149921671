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

// The environment a host program gets from a DOS one: PATH back in host
// form (the directories that exist, separated by ":"), as the host's
// programs and shells look their commands up in it.
std::vector<std::string> hostEnvironmentOf(const std::vector<std::string>& dos, const Drives& drives);

// Whether the entry ("NAME=value") sets the variable; names compare
// without regard to case.
bool namesVariable(std::string_view entry, std::string_view name);
}  // namespace dos_detail

}  // namespace pc
