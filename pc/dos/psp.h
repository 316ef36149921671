// The program segment prefix DOS builds in front of every program, and the
// environment block it gives it: NAME=value texts, each ending in a zero
// byte, an empty one after the last, then a count word (1) and the
// program's full path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos_detail {

namespace psp {
inline constexpr uint16_t kExitCall = 0x00;     // int 20h
inline constexpr uint16_t kTopOfMemory = 0x02;  // the first segment after the program's block
inline constexpr uint16_t kParent = 0x16;
inline constexpr uint16_t kHandleTable = 0x18;  // the job file table: 20 entries
inline constexpr uint16_t kEnvironment = 0x2C;
inline constexpr uint16_t kHandleCount = 0x32;
inline constexpr uint16_t kHandlePointer = 0x34;  // far pointer: offset, segment
inline constexpr uint16_t kPrevious = 0x38;
inline constexpr uint16_t kDosCall = 0x50;  // int 21h, retf
inline constexpr uint16_t kFcb1 = 0x5C;
inline constexpr uint16_t kFcb2 = 0x6C;
inline constexpr uint16_t kTail = 0x80;  // length, text, CR
inline constexpr uint16_t kParagraphs = 0x10;
inline constexpr uint16_t kHandleSlots = 20;
inline constexpr uint8_t kClosedHandle = 0xFF;
// The tail's text: 127 bytes after the length byte, one of them the CR.
inline constexpr size_t kMaxTail = 126;
}  // namespace psp

// A DOS environment is at most 32 KB.
inline constexpr size_t kMaxEnvironmentBytes = 32768;

// Writes a PSP at segment: the job file table with its first entries
// (the rest closed), the environment segment, the command tail and the two
// file control blocks parsed from it.
void buildPsp(uint16_t segment, uint16_t parent, uint16_t topOfMemory, uint16_t environment,
              const std::vector<uint8_t>& firstHandles, std::string_view tail);

// The bytes of an environment block: the entries that fit in 32 KB, then
// the program's path.
std::vector<uint8_t> environmentBlock(const std::vector<std::string>& entries, std::string_view programPath);
// The entries of the environment block at segment (up to its empty text);
// nothing when no empty text ends it within 32 KB.
std::optional<std::vector<std::string>> readEnvironment(uint16_t segment);

// The command tail of a program started with these arguments: each after a
// blank, cut at 126 bytes.
std::string commandTail(const std::vector<std::string>& arguments);
// The tail at PSP offset 80h form: length, text, CR, at segment:offset.
std::string readTail(uint16_t segment, uint16_t offset);

// What DOS's parse-file-name found: the bytes of text it took, whether the
// name holds "?" or "*", and whether the drive letter names no drive.
struct ParsedName {
  size_t taken = 0;
  bool wildcards = false;
  bool badDrive = false;
};
// Fills the first 12 bytes of a file control block at segment:offset from
// the name at the start of text, as parse-file-name does with leading
// separators skipped: the drive (0 the current one), the name and extension
// blank-padded and upper-cased, "*" filled with "?".
ParsedName parseFileName(std::string_view text, uint16_t segment, uint16_t offset,
                         bool (*driveExists)(uint8_t drive));

}  // namespace pc::dos_detail
