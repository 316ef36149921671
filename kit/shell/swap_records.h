// The swapper's records, kept in the machine's memory in their byte
// layouts (swap_layout.h) wherever the stub must find them.
#pragma once

#include <cstdint>

#include "pc/chips/cpu.h"
#include "pc/runtime/text.h"

namespace kit {

struct SwapInfo {
  pc::FarAddress xmsEntry;
  uint16_t firstExtraMcb = 0;
  uint16_t programMcb = 0;
  uint16_t envMcb = 0;
  uint16_t keptMcb = 0;
  uint16_t emsFrame = 0;
  uint16_t swapHandle = 0;
  uint16_t extraBlockCount = 0;
  uint8_t method = 0;
  pc::ShortString<80> swapFileName;  // zero-terminated in memory

  void store(uint16_t segment, uint16_t offset) const;
  static SwapInfo load(uint16_t segment, uint16_t offset);
};

// One block on the swap medium: where it goes back, and how much of it.
struct BlockDescriptor {
  uint16_t mcbSegment = 0;
  uint16_t blockSize = 0;
  uint16_t startOffset = 0;
  uint16_t swapParagraphs = 0;
  uint16_t blocksAfter = 0;

  // The six reserved bytes at the end are left as they stand.
  void store(uint16_t segment, uint16_t offset) const;
  static BlockDescriptor load(uint16_t segment, uint16_t offset);
};

}  // namespace kit
