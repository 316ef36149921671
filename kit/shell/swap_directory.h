// Where the swap file goes, and its name on a DOS without create-unique.
#pragma once

#include <string_view>
#include <vector>

#include "pc/runtime/text.h"

namespace kit {

// Those of TMP, TEMP, ".\" and "\" that are existing directories one may
// write to, in that order, each once, as full paths with a final "\": the
// places a swap file is tried in, the next when one has no room for it.
std::vector<pc::Text> swapDirectories();
// The first of them; false when there is none.
bool findSwapDirectory(pc::Text& path);

// The swap file in the directory, "TESSEL.$$$", or while a file of that
// name exists the next one (the last character counted up, carrying to the
// left and over the dot from "Z" on); false when the name does not fit.
bool numberedSwapFile(std::string_view directory, pc::Text& name);

}  // namespace kit
