// The BIOS data area and the program's reads and writes of the first
// megabyte. Reads through peek*() are machine calls: reading the tick count
// (0040:006C) or the shift flags (0040:0017) first brings them up to date,
// as the PC's timer and keyboard interrupts would have done.
#pragma once

#include <cstdint>

#include "pc/chips/memory.h"

namespace pc {

uint8_t peekByte(uint16_t segment, uint16_t offset);
uint16_t peekWord(uint16_t segment, uint16_t offset);
uint32_t peekLong(uint16_t segment, uint16_t offset);
void pokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void pokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// Power-on: the ROM's model byte, the tick count from the clock.
void resetBiosData();
// Writes the tick count and midnight flag into the BIOS data area.
void updateTickCount();
// The idle call was made: a program that reads the tick count many times
// without one is given a tick's rest, as a multitasker's idle detection
// would (it counts the reads since this call).
void noteIdleCall();

}  // namespace pc
