// The wall's file, shared by every node: one line per entry, the writer's
// name and the text apart by a tab. A read lets others read but not write
// and an append lets others do nothing, so that a reader sees only whole
// lines and two writers never mix theirs.
#pragma once

#include <tessel/tessel.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace wall {

struct Entry {
  pc::Text name;
  pc::Text text;
};

// The last count entries, the oldest first; none when there is no file
// yet, nothing when another node held it all the while.
std::optional<std::vector<Entry>> lastEntries(std::string_view fileName, std::size_t count);
// Adds the entry at the end of the file (made when there is none); false
// when another node held it all the while or it could not be written.
bool addEntry(std::string_view fileName, const Entry& entry);

}  // namespace wall
