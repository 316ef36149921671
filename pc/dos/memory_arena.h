// DOS's conventional-memory arena: a chain of memory control blocks in the
// machine's memory, each a paragraph in front of the memory it describes:
// "M" (another block follows) or "Z" (the last), the owner's PSP segment
// (0: free), the size in paragraphs and, from DOS 4 on, the owner's name.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/dos/dos_types.h"

namespace pc::dos_detail {

namespace mcb {
inline constexpr uint16_t kType = 0x00;
inline constexpr uint16_t kOwner = 0x01;
inline constexpr uint16_t kSize = 0x03;
inline constexpr uint16_t kName = 0x08;
inline constexpr uint16_t kNameLength = 8;
inline constexpr uint8_t kMiddle = 'M';
inline constexpr uint8_t kLast = 'Z';
inline constexpr uint16_t kFree = 0;
inline constexpr uint16_t kDosOwner = 8;  // DOS's own blocks
}  // namespace mcb

// The conventional memory ends at 640 KB, where video memory begins.
inline constexpr uint16_t kTopOfMemory = 0xA000;

class MemoryArena {
 public:
  // One free block from first to the top of memory.
  void reset(uint16_t firstMcb);
  uint16_t firstMcb() const { return first_; }

  // First fit, as DOS allocates by default; free blocks that follow one
  // another are merged as the walk passes them. The result is the block's
  // segment (after its control block). Errors: 7 the chain is damaged,
  // 8 not enough memory, with the largest free block as the value.
  DosResult<uint16_t> allocate(uint16_t paragraphs, uint16_t owner);
  // Errors: 7, 9 no block at that segment.
  uint16_t free(uint16_t segment);
  // In place: shrinking leaves a free block after it; growing takes the
  // free blocks that follow. Errors: 7, 9, and 8 with the largest size the
  // block could have as the value.
  DosResult<uint16_t> resize(uint16_t segment, uint16_t paragraphs);
  // Marks the block's owner and name (the owner's program name, at most 8
  // characters), as DOS does for a program's blocks.
  void setOwner(uint16_t segment, uint16_t owner, std::string_view name);

  // Frees every block the owner holds.
  void freeAllOf(uint16_t owner);

 private:
  // The control block in front of segment when it is one of the chain's;
  // 0 when it is not, error set to 7 when the chain is damaged on the way.
  uint16_t findBlock(uint16_t segment, uint16_t& error) const;
  // Takes the free blocks right after the one at mcbSegment into it.
  void mergeFollowingFree(uint16_t mcbSegment) const;
  // Cuts the block at mcbSegment to paragraphs, leaving the rest a free
  // block of its own.
  void split(uint16_t mcbSegment, uint16_t paragraphs) const;

  uint16_t first_ = 0;
};

}  // namespace pc::dos_detail
