// The file-name prompt in the bar rows, typed at the local keyboard.
#pragma once

#include <string_view>

#include "pc/runtime/text.h"

namespace kit {

// Longest name the prompt takes: the dotted field's width.
inline constexpr std::size_t kPromptFieldWidth = 76;

// Shows the prompt text on the bar's first line and a dotted field on its
// second, reads a name there (Enter takes it, Esc gives an empty name),
// then brings back the page shown before.
pc::ShortString<79> promptFileName(std::string_view prompt);

}  // namespace kit
