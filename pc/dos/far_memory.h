// Reading and writing the machine's memory as DOS's structures use it:
// bytes, little-endian words and zero-terminated texts at segment:offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/chips/memory.h"

namespace pc::dos_detail {

inline uint8_t peekByte(uint16_t segment, uint16_t offset) { return memoryByte(segment, offset); }
inline void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) { memoryByte(segment, offset) = value; }
inline uint16_t peekWord(uint16_t segment, uint16_t offset) { return memoryWord(segment, offset); }
inline void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) { setMemoryWord(segment, offset, value); }

// The text at segment:offset up to its zero byte, at most limit bytes.
std::string peekText(uint16_t segment, uint16_t offset, size_t limit);
// Writes the text and its zero byte.
void pokeText(uint16_t segment, uint16_t offset, std::string_view text);

}  // namespace pc::dos_detail
