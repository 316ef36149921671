// The DOS memory arena as the swapper sees it: memory control blocks, each
// a paragraph before its block ("M", or "Z" for the last; the owner's PSP,
// 0 when free; the size in paragraphs).
#pragma once

#include <cstdint>
#include <optional>

namespace kit {

struct ControlBlock {
  uint16_t segment = 0;  // of the control block; the memory follows it
  char type = 0;
  uint16_t owner = 0;
  uint16_t size = 0;

  bool valid() const { return type == 'M' || type == 'Z'; }
  bool last() const { return type == 'Z'; }
  uint16_t next() const { return static_cast<uint16_t>(segment + size + 1); }
};

ControlBlock controlBlockAt(uint16_t segment);

// The arena's first control block, from DOS's list of lists; nothing when
// it is not a valid one.
std::optional<uint16_t> arenaStart();

// The program's further blocks: every block owned by its PSP other than its
// own block and the one kept resident.
struct FurtherBlocks {
  uint16_t psp = 0;
  uint16_t programMcb = 0;
  uint16_t keptMcb = 0;

  bool isFurther(const ControlBlock& block) const {
    return block.owner == psp && block.segment != programMcb && block.segment != keptMcb;
  }
  // The next further block after the one at segment (walking on from it);
  // nothing when the arena ends first or is damaged.
  std::optional<ControlBlock> after(uint16_t segment) const;
};

// Makes a block of exactly size paragraphs start at target (a control
// block's segment), out of free memory, walking the arena from the block at
// from: the target must lie in a free block, which is split there; free
// blocks after it are merged until it is large enough, and what is left over
// becomes a free block again. False when the memory there is not free.
bool placeBlock(uint16_t from, uint16_t target, uint16_t size, uint16_t owner);

}  // namespace kit
