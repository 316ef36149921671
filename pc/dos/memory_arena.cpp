/*
 * Keeps the allocator's whole state inside the emulated machine's memory: apart from the first
 * block's segment, sizes, owners and chain links are read back from the control blocks each time.
 * Walks start at the first block, test its soundness before following its size to the next, and
 * stop at the last. Freeing only clears an owner; neighbouring free blocks are joined later, when
 * an allocation walk, a resize or a split passes over them. reset() has to run before the other
 * calls, since it writes the first block.
 */
#include "pc/dos/memory_arena.h"

#include "pc/dos/far_memory.h"

namespace pc::dos_detail {

namespace {

uint8_t typeOf(uint16_t mcbSegment) { return peekByte(mcbSegment, mcb::kType); }
uint16_t ownerOf(uint16_t mcbSegment) { return peekWord(mcbSegment, mcb::kOwner); }
uint16_t sizeOf(uint16_t mcbSegment) { return peekWord(mcbSegment, mcb::kSize); }
bool isControlBlock(uint16_t mcbSegment) {
  return typeOf(mcbSegment) == mcb::kMiddle || typeOf(mcbSegment) == mcb::kLast;
}

// The control block after this one; 0 when this is the last.
uint16_t nextOf(uint16_t mcbSegment) {
  if (typeOf(mcbSegment) == mcb::kLast) return 0;
  return static_cast<uint16_t>(mcbSegment + sizeOf(mcbSegment) + 1);
}

// A block whose end runs past the top of memory, or a middle block with no
// control block after it, is a damaged chain.
bool isSound(uint16_t mcbSegment) {
  // Walks call this before nextOf(), which trusts the size field. The sum is 32-bit because a
  // 16-bit one could wrap: a block at 0x0100 with size 0xFFFF would appear to be followed by
  // itself, while here its end is 0x10100 and fails.
  if (!isControlBlock(mcbSegment)) return false;
  const uint32_t end = uint32_t{mcbSegment} + sizeOf(mcbSegment) + 1;
  if (end > kTopOfMemory) return false;
  return typeOf(mcbSegment) == mcb::kLast || end < kTopOfMemory;
}

void writeBlock(uint16_t mcbSegment, uint8_t type, uint16_t owner, uint16_t size) {
  pokeByte(mcbSegment, mcb::kType, type);
  pokeWord(mcbSegment, mcb::kOwner, owner);
  pokeWord(mcbSegment, mcb::kSize, size);
}

}  // namespace

void MemoryArena::reset(uint16_t firstMcb) {
  first_ = firstMcb;
  // The control block takes one paragraph itself: from 0x0100 the size is 0xA000 - 0x0100 - 1 =
  // 0x9EFF.
  writeBlock(firstMcb, mcb::kLast, mcb::kFree, static_cast<uint16_t>(kTopOfMemory - firstMcb - 1));
  for (uint16_t i = 0; i < mcb::kNameLength; ++i) pokeByte(firstMcb, mcb::kName + i, 0);
}

void MemoryArena::mergeFollowingFree(uint16_t mcbSegment) const {
  for (uint16_t next = nextOf(mcbSegment); next != 0 && isSound(next) && ownerOf(next) == mcb::kFree;
       next = nextOf(mcbSegment)) {
    // Taking over the neighbour's type keeps the chain's end right: absorbing the last block makes
    // this one the last. The extra 1 in the size is the neighbour's control block, which becomes
    // usable memory.
    pokeByte(mcbSegment, mcb::kType, typeOf(next));
    pokeWord(mcbSegment, mcb::kSize, static_cast<uint16_t>(sizeOf(mcbSegment) + sizeOf(next) + 1));
  }
}

void MemoryArena::split(uint16_t mcbSegment, uint16_t paragraphs) const {
  const uint16_t size = sizeOf(mcbSegment);
  if (size <= paragraphs) return;
  const uint16_t rest = static_cast<uint16_t>(mcbSegment + paragraphs + 1);
  // The rest inherits the old type, so this must come before the block is turned into a middle
  // one. Cutting 0x100 paragraphs to 0x40 leaves 0xBF, one going to the new control block; cutting
  // to one less than the size leaves a free block of size 0.
  writeBlock(rest, typeOf(mcbSegment), mcb::kFree, static_cast<uint16_t>(size - paragraphs - 1));
  pokeByte(mcbSegment, mcb::kType, mcb::kMiddle);
  pokeWord(mcbSegment, mcb::kSize, paragraphs);
  mergeFollowingFree(rest);
}

DosResult<uint16_t> MemoryArena::allocate(uint16_t paragraphs, uint16_t owner) {
  uint16_t largest = 0;
  for (uint16_t block = first_; block != 0; block = nextOf(block)) {
    if (!isSound(block)) return {doserr::kArenaTrashed};
    if (ownerOf(block) != mcb::kFree) continue;
    mergeFollowingFree(block);
    const uint16_t size = sizeOf(block);
    if (size >= paragraphs) {
      split(block, paragraphs);
      pokeWord(block, mcb::kOwner, owner);
      return {0, static_cast<uint16_t>(block + 1)};
    }
    if (size > largest) largest = size;
  }
  return {doserr::kNotEnoughMemory, largest};
}

uint16_t MemoryArena::findBlock(uint16_t segment, uint16_t& error) const {
  error = 0;
  for (uint16_t block = first_; block != 0; block = nextOf(block)) {
    if (!isSound(block)) {
      error = doserr::kArenaTrashed;
      return 0;
    }
    if (block + 1 == segment) return block;
    if (block >= segment) break;
  }
  error = doserr::kInvalidBlock;
  return 0;
}

uint16_t MemoryArena::free(uint16_t segment) {
  uint16_t error = 0;
  const uint16_t block = findBlock(segment, error);
  if (block != 0) pokeWord(block, mcb::kOwner, mcb::kFree);
  return error;
}

DosResult<uint16_t> MemoryArena::resize(uint16_t segment, uint16_t paragraphs) {
  uint16_t error = 0;
  const uint16_t block = findBlock(segment, error);
  if (block == 0) return {error};
  if (paragraphs > sizeOf(block)) {
    // Growing: only the free blocks right after it can be taken; what the
    // block could reach is the answer when that is not enough.
    const uint16_t size = sizeOf(block);
    mergeFollowingFree(block);
    const uint16_t reach = sizeOf(block);
    if (reach < paragraphs) {
      // A failed growth gives back what it merged. With 0x10 paragraphs followed by 0x20 free,
      // reach is 0x31; a request for 0x40 restores 0x10 and 0x20 and reports 0x31.
      split(block, size);
      return {doserr::kNotEnoughMemory, reach};
    }
  }
  split(block, paragraphs);
  return {0, paragraphs};
}

void MemoryArena::setOwner(uint16_t segment, uint16_t owner, std::string_view name) {
  // Written without a chain search, so segment must be one that allocate() returned.
  const uint16_t block = static_cast<uint16_t>(segment - 1);
  pokeWord(block, mcb::kOwner, owner);
  for (uint16_t i = 0; i < mcb::kNameLength; ++i)
    pokeByte(block, mcb::kName + i, i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

void MemoryArena::freeAllOf(uint16_t owner) {
  for (uint16_t block = first_; block != 0 && isSound(block); block = nextOf(block))
    if (ownerOf(block) == owner) pokeWord(block, mcb::kOwner, mcb::kFree);
}

}  // namespace pc::dos_detail
