/*
 * Walks the chain of DOS memory control blocks in the machine's memory and carves an owned block
 * out of its free part at a chosen segment. Each header is read into a ControlBlock copy, whose
 * next() leads to the following one; changes reach memory only through writeControlBlock. A type
 * other than M or Z ends a walk, since the size beside it can't be relied on.
 */
#include "kit/shell/arena.h"

#include "kit/shell/dos_calls.h"
#include "kit/shell/machine_memory.h"

namespace kit {
namespace {

// A control block: type byte, owner word, size word.
constexpr uint16_t kType = 0, kOwner = 1, kSize = 3;
constexpr uint16_t kFree = 0;

void writeControlBlock(const ControlBlock& block) {
  *memoryAt(block.segment, kType) = static_cast<uint8_t>(block.type);
  setMemoryWord(block.segment, kOwner, block.owner);
  setMemoryWord(block.segment, kSize, block.size);
}

}  // namespace

ControlBlock controlBlockAt(uint16_t segment) {
  return {segment, static_cast<char>(*memoryAt(segment, kType)), memoryWord(segment, kOwner),
          memoryWord(segment, kSize)};
}

std::optional<uint16_t> arenaStart() {
  const pc::FarAddress lists = dos21::listOfLists();
  const uint16_t first = memoryWord(lists.segment, static_cast<uint16_t>(lists.offset - 2));
  // Only M passes, so an arena whose first block is also its last (Z) yields nothing.
  if (controlBlockAt(first).type != 'M') return std::nullopt;
  return first;
}

std::optional<ControlBlock> FurtherBlocks::after(uint16_t segment) const {
  ControlBlock block = controlBlockAt(segment);
  while (block.valid() && !block.last()) {
    block = controlBlockAt(block.next());
    if (!block.valid()) return std::nullopt;
    if (isFurther(block)) return block;
  }
  return std::nullopt;
}

bool placeBlock(uint16_t from, uint16_t target, uint16_t size, uint16_t owner) {
  ControlBlock block = controlBlockAt(from);
  while (block.valid() && target >= block.next()) {
    if (block.last()) return false;
    block = controlBlockAt(block.next());
  }
  if (!block.valid() || target < block.segment || block.owner != kFree) return false;
  // The header placed at target costs one paragraph: a free block at 0x1000 of size 0x100, split
  // at 0x1040, becomes 0x3F and 0xC0.
  if (target > block.segment) {
    ControlBlock rest{target, block.type, kFree, static_cast<uint16_t>(block.next() - target - 1)};
    block.type = 'M';
    block.size = static_cast<uint16_t>(target - block.segment - 1);
    writeControlBlock(block);
    block = rest;
  }
  while (block.size < size) {
    if (block.last()) return false;
    const ControlBlock following = controlBlockAt(block.next());
    if (!following.valid() || following.owner != kFree) return false;
    // The merged block's header paragraph becomes usable memory, hence the 1; taking over its type
    // keeps the end mark when it was the last.
    block.size = static_cast<uint16_t>(block.size + following.size + 1);
    block.type = following.type;
  }
  if (block.size > size) {
    writeControlBlock({static_cast<uint16_t>(target + size + 1), block.type, kFree,
                       static_cast<uint16_t>(block.size - size - 1)});
    block.type = 'M';
    block.size = size;
  }
  block.owner = owner;
  writeControlBlock(block);
  return true;
}

}  // namespace kit
