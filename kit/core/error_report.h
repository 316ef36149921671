// Error reports: the run-time error screen and the port failure message.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

// The kind ("DOS ERROR", ...) and text ("File not found", ...) of an error.
std::string_view errorKind(uint8_t n);
std::string_view errorText(uint8_t n);
// Sends the line naming the error.
void describeError(uint8_t n);
// The screen shown to the caller and the sysop after a run-time error.
void showRuntimeErrorScreen(uint8_t n);
// Reports a port that could not be opened, on the local screen only, and
// ends the program with the code.
[[noreturn]] void portFailure(std::string_view message, uint8_t code);

}  // namespace kit
