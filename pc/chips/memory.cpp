#include "pc/chips/memory.h"

#include "pc/chips/clock.h"
#include "pc/chips/keyboard.h"
#include "pc/machine.h"
#include "pc/machine_internal.h"

namespace pc {
namespace detail {
// Static storage: pages the program never touches cost no host memory.
uint8_t memory[kMemorySize];
}  // namespace detail

namespace {
using detail::memory;

bool overlaps(uint32_t address, uint32_t size, uint32_t field, uint32_t fieldSize) {
  return address < field + fieldSize && field < address + size;
}

// Brings the BIOS data that hardware interrupts would keep current up to date
// before it is read.
void refreshBiosData(uint32_t address, uint32_t size) {
  const uint32_t ticks = linear(bda::kSegment, bda::kTicks);
  const uint32_t shiftFlags = linear(bda::kSegment, bda::kShiftFlags);
  if (overlaps(address, size, ticks, 5)) {
    deliver();
    noteTickRead();
    updateTickCount();
  } else if (overlaps(address, size, shiftFlags, 1)) {
    deliver();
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
  for (int i = 3; i >= 0; --i) value = (value << 8) | memory[(address + static_cast<uint32_t>(i)) % kMemorySize];
  return value;
}

void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  memory[linear(segment, offset) % kMemorySize] = value;
}

void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  pokeByte(segment, offset, static_cast<uint8_t>(value));
  pokeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace pc
