// The memory DOS gives programs: its own data segment with the list of
// lists, the arena above it, the blocks of the program it starts (its
// environment block, then its PSP and program block) and those of a child
// while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/dos_types.h"
#include "pc/dos/memory_arena.h"

namespace pc::dos_detail {

// DOS's data segment, above the BIOS data area, holds the list of lists.
inline constexpr uint16_t kDosDataSegment = 0x0070;
inline constexpr uint16_t kListOfListsOffset = 0x0026;  // the arena's first block is the word before
// The arena starts above DOS's own 2.25 KB, as on a PC that loads DOS high.
inline constexpr uint16_t kFirstMcbSegment = 0x0100;
// What a child program gets of the arena at the least: one 64 KB segment,
// what DOS gives a .COM program.
inline constexpr uint16_t kChildParagraphs = 0x1000;

// Empties the arena and lays out the program as DOS starts it: its
// environment block (the entries, then its path), its PSP (handles 0..4
// open, the command tail) and program block of the paragraphs asked for,
// or all there is when less.
ProgramImage startProgram(MemoryArena& arena, const std::vector<std::string>& environment,
                          const std::string& programPath, std::string_view tail, uint16_t paragraphs);

// The memory a child gets: a copy of its environment block and the
// largest free block, as its PSP's; the child's PSP segment, or error 8.
DosResult<uint16_t> giveChildMemory(MemoryArena& arena, const std::vector<std::string>& environment,
                                    const std::string& programPath);

}  // namespace pc::dos_detail
