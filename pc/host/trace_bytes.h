// The caller's bytes as a trace shows them: printable text in quotes,
// control characters by name (<CR>, <ESC>), the ANSI sequences a door sends
// with what they do (<ESC>[2J (erase screen)), and on a telnet line its
// commands and negotiation (<IAC WILL ECHO>).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::trace {

// The bytes, one token after another, broken into lines of about
// kBytesPerTraceLine characters for a long run.
inline constexpr std::size_t kBytesPerTraceLine = 96;
std::string describeBytes(std::string_view bytes, bool telnet);

}  // namespace pc::trace
