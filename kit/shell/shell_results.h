// The command runner's result codes, which the swapper gives too.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// Result codes; the high byte is the class.
namespace shellresult {
// 00xxh: the child ran; its exit code low, the way it ended high.
inline constexpr uint16_t kNoSwapMedium = 0x0101;
inline constexpr uint16_t kLayoutError = 0x0102;
// 0200h not found; 0200h + the negated search error.
inline constexpr uint16_t kNotFound = 0x0200;
inline constexpr uint16_t kNoCommandProcessor = 0x0207;
// 0300h + the DOS error of a refused load.
inline constexpr uint16_t kLoadRefused = 0x0300;
inline constexpr uint16_t kNoEnvironmentMemory = 0x0400;
inline constexpr uint16_t kBadMethod = 0x0500;
inline constexpr uint16_t kArenaDamaged = 0x0501;
inline constexpr uint16_t kSwapWriteFailed = 0x0502;
// 0600h malformed redirection; 0600h + the DOS error of a file that could
// not be opened.
inline constexpr uint16_t kRedirection = 0x0600;
}  // namespace shellresult

// Why the child did not run, for the sysop, from a result code; empty when
// it ran.
std::string whyNotRun(uint16_t result);

}  // namespace kit
