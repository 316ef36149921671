/*
 * Copies the swapper's two records between C++ structs and the machine's memory, field by field at
 * the offsets of swap_layout.h. Each store has a load that mirrors it, so a new field needs a line
 * in both. The word lambdas add the field's offset to the record's base in 16 bits, so a record
 * placed too near the end of its segment would wrap to its start.
 */
#include "kit/shell/swap_records.h"

#include <algorithm>

#include "kit/shell/machine_memory.h"
#include "kit/shell/swap_layout.h"

namespace kit {

void SwapInfo::store(uint16_t segment, uint16_t offset) const {
  auto word = [&](uint16_t field, uint16_t value) {
    setMemoryWord(segment, static_cast<uint16_t>(offset + field), value);
  };
  // A far address lies in memory with its offset first and its segment in the next word; load
  // reads the two back in the opposite order because FarAddress takes the segment first.
  word(swapinfo::kXmsEntry, xmsEntry.offset);
  word(swapinfo::kXmsEntry + 2, xmsEntry.segment);
  word(swapinfo::kFirstExtraMcb, firstExtraMcb);
  word(swapinfo::kProgramMcb, programMcb);
  word(swapinfo::kEnvMcb, envMcb);
  word(swapinfo::kKeptMcb, keptMcb);
  word(swapinfo::kEmsFrame, emsFrame);
  word(swapinfo::kSwapHandle, swapHandle);
  word(swapinfo::kExtraBlockCount, extraBlockCount);
  *memoryAt(segment, static_cast<uint16_t>(offset + swapinfo::kMethod)) = method;
  setMemoryText(segment, static_cast<uint16_t>(offset + swapinfo::kSwapFileName), swapFileName);
}

SwapInfo SwapInfo::load(uint16_t segment, uint16_t offset) {
  auto word = [&](uint16_t field) { return memoryWord(segment, static_cast<uint16_t>(offset + field)); };
  SwapInfo info;
  info.xmsEntry = {word(swapinfo::kXmsEntry + 2), word(swapinfo::kXmsEntry)};
  info.firstExtraMcb = word(swapinfo::kFirstExtraMcb);
  info.programMcb = word(swapinfo::kProgramMcb);
  info.envMcb = word(swapinfo::kEnvMcb);
  info.keptMcb = word(swapinfo::kKeptMcb);
  info.emsFrame = word(swapinfo::kEmsFrame);
  info.swapHandle = word(swapinfo::kSwapHandle);
  info.extraBlockCount = word(swapinfo::kExtraBlockCount);
  info.method = *memoryAt(segment, static_cast<uint16_t>(offset + swapinfo::kMethod));
  const char* name = reinterpret_cast<const char*>(
      memoryAt(segment, static_cast<uint16_t>(offset + swapinfo::kSwapFileName)));
  // The search ends at the field's last byte, so a name without its zero is cut there instead of
  // running on into whatever follows.
  info.swapFileName =
      std::string_view(name, std::find(name, name + swapinfo::kSwapFileNameSize - 1, '\0') - name);
  return info;
}

void BlockDescriptor::store(uint16_t segment, uint16_t offset) const {
  auto word = [&](uint16_t field, uint16_t value) {
    setMemoryWord(segment, static_cast<uint16_t>(offset + field), value);
  };
  word(descriptor::kMcbSegment, mcbSegment);
  word(descriptor::kBlockSize, blockSize);
  word(descriptor::kStartOffset, startOffset);
  word(descriptor::kSwapParagraphs, swapParagraphs);
  word(descriptor::kBlocksAfter, blocksAfter);
}

BlockDescriptor BlockDescriptor::load(uint16_t segment, uint16_t offset) {
  auto word = [&](uint16_t field) { return memoryWord(segment, static_cast<uint16_t>(offset + field)); };
  // The values are matched by position, so their order must stay that of the members of
  // BlockDescriptor.
  return {word(descriptor::kMcbSegment), word(descriptor::kBlockSize), word(descriptor::kStartOffset),
          word(descriptor::kSwapParagraphs), word(descriptor::kBlocksAfter)};
}

}  // namespace kit
