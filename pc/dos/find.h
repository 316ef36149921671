// Find first/next on host directories: DOS wildcards on 8.3 names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/dos_types.h"

namespace pc::dos_detail {

// The 11-character form of a search name: name and extension padded with
// blanks, upper case, "*" filling the rest of its field with "?".
std::string shortPattern(std::string_view name);

// The 11-character form of a host name that fits 8.3 (at most 8 name and 3
// extension characters, one dot, none of the characters DOS forbids);
// nothing for any other name.
std::optional<std::string> shortName(std::string_view hostName);

// "?" matches any character, the blank padding included.
bool matchesShortPattern(const std::string& pattern, const std::string& name);

// The entries of a host directory but "." and "..", ordered so that taking
// them from the back gives them in name order.
std::vector<std::string> searchOrder(const std::string& hostDirectory);

// Moves the search to its next matching entry and fills in the record;
// false when none is left.
bool findNextEntry(SearchRec& rec);

}  // namespace pc::dos_detail
