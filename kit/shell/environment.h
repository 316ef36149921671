// The environment the kit gives its children: an editable copy of the
// program's DOS environment, made at the first change, and the block built
// from it for DOS's load and execute.
#pragma once

#include <string_view>
#include <vector>

#include "pc/runtime/text.h"

namespace kit {

// Sets NAME=value in the copy for the children to come (an empty value
// removes the variable). The name, up to and including "=", is upper-cased;
// a text without "=" is ignored.
void setEnvEntry(std::string_view entry);
// The value of a variable (name in any case): from the copy once there is
// one, else from the program's environment; empty when absent.
pc::Text getEnvValue(std::string_view name);
// Whether the copy exists (some change has been made).
bool envCopyExists();
// The DOS environment block of the copy: every variable as a
// zero-terminated text, in order, then one more zero. Empty when there is
// no copy or no variable in it.
std::vector<char> envBlock();
// Drops the copy (part of the units' initialisation).
void resetEnvCopy();

}  // namespace kit
