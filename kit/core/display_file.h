// Display files: screens held in text files, in an ANSI (".ANS") and a plain
// (".ASC") form, sent as they are with an optional More prompt.
#pragma once

#include <string_view>

namespace kit {

// Shows the file of exactly that name, or else the form that suits the
// caller; nothing when none exists.
void showDisplayFile(std::string_view name, bool more);
// One of the host BBS's own screens (TIMEOUT, CHATSTART...) from its
// display-file directory, without More prompts.
void showHostScreen(std::string_view name);
// Sends the file's bytes to the caller and the local screen.
void displayTextFile(std::string_view fileName, bool more);

}  // namespace kit
