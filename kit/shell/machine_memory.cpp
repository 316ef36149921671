/*
 * Moves bytes between host buffers and the machine's memory, checking the whole run against the
 * end of memory first, so a refused copy changes nothing.
 */
#include "kit/shell/machine_memory.h"

#include <cstring>

namespace kit {
namespace {

bool fits(uint16_t segment, uint16_t offset, uint32_t count) {
  return pc::linear(segment, offset) + count <= pc::kMemorySize;
}

}  // namespace

bool copyFromMemory(uint16_t segment, uint16_t offset, void* to, uint32_t count) {
  if (!fits(segment, offset, count)) return false;
  // An empty run may come with a null host pointer, which memcpy must not be given even for zero
  // bytes.
  if (count != 0) std::memcpy(to, memoryAt(segment, offset), count);
  return true;
}

bool copyToMemory(uint16_t segment, uint16_t offset, const void* from, uint32_t count) {
  if (!fits(segment, offset, count)) return false;
  if (count != 0) std::memcpy(memoryAt(segment, offset), from, count);
  return true;
}

// Needs room for one byte more than the text: three characters at offset 0x80 put the zero at
// 0x83.
void setMemoryText(uint16_t segment, uint16_t offset, std::string_view text) {
  copyToMemory(segment, offset, text.data(), static_cast<uint32_t>(text.size()));
  *memoryAt(segment, static_cast<uint16_t>(offset + text.size())) = 0;
}

}  // namespace kit
