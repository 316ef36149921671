// The carrier check of the caller's line, under everything that sends to
// the caller or waits for the caller: a caller who hangs up ends the call.
#pragma once

#include <string_view>

namespace kit {

// The carrier is watched and gone.
bool carrierLost();
// Ends the call when the carrier is watched and gone.
void checkCarrier();
// "No carrier..." on the local screen only; ends the program with 99.
[[noreturn]] void endWithoutCarrier();
// Writes to the local screen only, through the screen driver (the kit's
// standard output), with a line end.
void writeLocalLine(std::string_view text);

}  // namespace kit
