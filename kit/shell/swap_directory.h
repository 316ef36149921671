// Where the swap file goes, and its name on a DOS without create-unique.
#pragma once

#include <string_view>

#include "pc/runtime/text.h"

namespace kit {

// The first of TMP, TEMP, ".\" and "\" that is an existing directory one
// may write to, as a full path with a final "\"; false when none is.
bool findSwapDirectory(pc::Text& path);

// The swap file in the directory, "TESSEL.$$$", or while a file of that
// name exists the next one (the last character counted up, carrying to the
// left and over the dot from "Z" on); false when the name does not fit.
bool numberedSwapFile(std::string_view directory, pc::Text& name);

}  // namespace kit
