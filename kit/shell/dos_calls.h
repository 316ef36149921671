// The DOS calls of the swapper that work on the machine's memory and
// processes: int 21h with DOS's register conventions (carry set and the
// error in AX on failure).
#pragma once

#include <cstdint>

#include "pc/chips/cpu.h"

namespace kit::dos21 {

// The program's PSP segment (62h).
uint16_t currentPsp();
// The list of lists (52h); the word before it is the arena's first block.
pc::FarAddress listOfLists();
// 4Ah and 49h on the block whose memory starts at segment; 0 or the DOS error.
uint16_t resizeBlock(uint16_t segment, uint16_t paragraphs);
uint16_t freeBlock(uint16_t segment);
// Whether the drive (0 the current one, 1 A:) is on the network (4409h).
bool isRemoteDrive(uint8_t drive);
// 45h, 46h and 3Eh on the job file table.
uint16_t duplicateHandle(uint16_t handle, uint16_t& copy);
uint16_t forceDuplicate(uint16_t handle, uint16_t target);
uint16_t closeHandle(uint16_t handle);
// Load and execute (4B00h) the zero-terminated path at pathSegment:pathOffset
// with the parameter block at blockSegment:blockOffset; 0 or the DOS error.
uint16_t execute(uint16_t pathSegment, uint16_t pathOffset, uint16_t blockSegment, uint16_t blockOffset,
                 uint16_t& flags);
// The child's termination code (4Dh): how it ended high, its code low.
uint16_t terminationCode();
// Parses a file name from DS:SI into the control block at ES:DI, skipping
// leading separators (29h); returns the offset after what was parsed.
uint16_t parseFileName(uint16_t segment, uint16_t nameOffset, uint16_t fcbOffset);

}  // namespace kit::dos21
