#include "pc/bios/data_area.h"

#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/chips/keyboard.h"

namespace pc {
namespace {
using detail::memory;

// Reads of the tick count without an idle call before the machine rests.
constexpr int kTickReadsBeforeRest = 1000;
// The ROM's model byte at F000:FFFE: an AT (so not a PS/2).
constexpr uint8_t kModelAt = 0xFC;

uint32_t lastTicks = 0;
int tickReadsSinceIdle = 0;

bool overlaps(uint32_t address, uint32_t size, uint32_t field, uint32_t fieldSize) {
  return address < field + fieldSize && field < address + size;
}

// Counts a read of the tick count; a program that keeps reading it without
// idling is given a tick's rest.
void noteTickRead() {
  if (++tickReadsSinceIdle >= kTickReadsBeforeRest) cpu().halt();
}

// Brings the BIOS data that hardware interrupts would keep current up to date
// before it is read.
void refreshBiosData(uint32_t address, uint32_t size) {
  const uint32_t ticks = linear(bda::kSegment, bda::kTicks);
  const uint32_t shiftFlags = linear(bda::kSegment, bda::kShiftFlags);
  if (overlaps(address, size, ticks, 5)) {
    cpu().deliver();
    noteTickRead();
    updateTickCount();
  } else if (overlaps(address, size, shiftFlags, 1)) {
    cpu().deliver();
    memory[shiftFlags] = keyboard().shiftFlags();
  }
}
}  // namespace

uint8_t peekByte(uint16_t segment, uint16_t offset) {
  uint32_t address = linear(segment, offset) % kMemorySize;
  refreshBiosData(address, 1);
  return memory[address];
}

uint16_t peekWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(peekByte(segment, offset) |
                               (memory[(linear(segment, offset) + 1) % kMemorySize] << 8));
}

uint32_t peekLong(uint16_t segment, uint16_t offset) {
  uint32_t address = linear(segment, offset) % kMemorySize;
  refreshBiosData(address, 4);
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = (value << 8) | memory[(address + static_cast<uint32_t>(i)) % kMemorySize];
  return value;
}

void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) { memoryByte(segment, offset) = value; }

void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  pokeByte(segment, offset, static_cast<uint8_t>(value));
  pokeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void resetBiosData() {
  memory[linear(0xF000, 0xFFFE)] = kModelAt;
  tickReadsSinceIdle = 0;
  lastTicks = clock().ticks();
  updateTickCount();
}

void updateTickCount() {
  uint32_t ticks = clock().ticks();
  if (ticks < lastTicks) memory[linear(bda::kSegment, bda::kMidnight)] = 1;
  lastTicks = ticks;
  for (int i = 0; i < 4; ++i)
    memory[linear(bda::kSegment, bda::kTicks) + i] = static_cast<uint8_t>(ticks >> (8 * i));
}

void noteIdleCall() { tickReadsSinceIdle = 0; }

}  // namespace pc
