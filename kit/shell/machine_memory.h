// The swapper's reads and writes of the machine's first megabyte: words,
// and runs of bytes that may cross segment boundaries (addresses wrap at
// the megabyte, as on the PC).
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/chips/memory.h"

namespace kit {

inline uint8_t* memoryAt(uint16_t segment, uint16_t offset) { return &pc::memoryByte(segment, offset); }
using pc::memoryWord;
using pc::setMemoryWord;
// Copies count bytes between the machine's memory (from segment:offset on)
// and the host's; false when they would run past the megabyte.
bool copyFromMemory(uint16_t segment, uint16_t offset, void* to, uint32_t count);
bool copyToMemory(uint16_t segment, uint16_t offset, const void* from, uint32_t count);
// Writes the text and a zero byte.
void setMemoryText(uint16_t segment, uint16_t offset, std::string_view text);

}  // namespace kit
