#include "pc/drivers/xms.h"

#include <algorithm>
#include <cstring>

#include "pc/chips/memory.h"
#include "pc/drivers/xms_interface.h"

namespace pc {
namespace {

using namespace xms;

constexpr uint16_t kDriverRevision = 0x0100;
constexpr uint16_t kNoHighMemoryArea = 0;

// The word or dword of the move record at DS:SI + at, its offset wrapping
// within the segment as on the PC.
uint32_t recordValue(const Registers& regs, uint16_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = value << 8 | memoryByte(regs.ds, static_cast<uint16_t>(regs.si + at + i));
  return value;
}

}  // namespace

XmsDriver::XmsDriver(uint32_t kilobytes) : freeKilobytes_(kilobytes), blocks_(kHandles) {}

void XmsDriver::call(Registers& regs) {
  uint8_t failure = 0;
  switch (regs.ah()) {
    case function::kVersion:
      regs.ax = kVersion;
      regs.bx = kDriverRevision;
      regs.dx = kNoHighMemoryArea;
      return;
    case function::kQueryFree: {
      // Every block is host memory of its own: the largest free block is
      // all that is free.
      const uint16_t kilobytes = static_cast<uint16_t>(std::min<uint32_t>(freeKilobytes_, 0xFFFF));
      regs.ax = kilobytes;
      regs.dx = kilobytes;
      regs.setBl(kilobytes == 0 ? error::kAllAllocated : 0);
      return;
    }
    case function::kAllocate: failure = allocate(regs.dx, regs.dx); break;
    case function::kFree: failure = free(regs.dx); break;
    case function::kMove: failure = move(regs); break;
    default: failure = error::kNotImplemented; break;
  }
  regs.ax = failure == 0;
  if (failure != 0) regs.setBl(failure);
}

uint8_t XmsDriver::allocate(uint16_t kilobytes, uint16_t& handle) {
  if (kilobytes > freeKilobytes_) return error::kAllAllocated;
  for (int index = 0; index < kHandles; ++index) {
    Block& unused = blocks_[index];
    if (unused.used) continue;
    // Zeroed memory straight from the host: what the program never moves
    // into costs no host memory.
    if (kilobytes > 0) {
      unused.memory.reset(static_cast<uint8_t*>(std::calloc(kilobytes, 1024)));
      if (!unused.memory) return error::kDriverError;
    }
    unused.used = true;
    unused.kilobytes = kilobytes;
    freeKilobytes_ -= kilobytes;
    handle = static_cast<uint16_t>(index + 1);
    return 0;
  }
  return error::kNoHandles;
}

uint8_t XmsDriver::free(uint16_t handle) {
  if (!valid(handle)) return error::kBadHandle;
  Block& freed = blocks_[handle - 1];
  freeKilobytes_ += freed.kilobytes;
  freed = Block{};
  return 0;
}

uint8_t XmsDriver::move(const Registers& regs) {
  const uint32_t length = recordValue(regs, move::kLength, 4);
  const uint16_t sourceHandle = static_cast<uint16_t>(recordValue(regs, move::kSourceHandle, 2));
  const uint16_t destinationHandle = static_cast<uint16_t>(recordValue(regs, move::kDestinationHandle, 2));
  if (length % 2 != 0) return error::kBadLength;
  const Span source = span(sourceHandle, recordValue(regs, move::kSourceOffset, 4));
  if (!source.known) return error::kBadSourceHandle;
  if (length > source.room) return error::kBadSourceOffset;
  const Span destination = span(destinationHandle, recordValue(regs, move::kDestinationOffset, 4));
  if (!destination.known) return error::kBadDestinationHandle;
  if (length > destination.room) return error::kBadDestinationOffset;
  // Overlapping moves (within one block, or within conventional memory)
  // come out as if the source was read whole first.
  if (length > 0) std::memmove(destination.bytes, source.bytes, length);
  return 0;
}

XmsDriver::Span XmsDriver::span(uint16_t handle, uint32_t offset) const {
  uint8_t* base = nullptr;
  int64_t size = 0;
  int64_t start = offset;
  if (handle == 0) {
    base = realMemory();
    size = kMemorySize;
    start = linear(static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset));
  } else if (valid(handle)) {
    const Block& block = blocks_[handle - 1];
    base = block.memory.get();
    size = int64_t{block.kilobytes} * 1024;
  } else {
    return {};
  }
  if (start > size) return {true, nullptr, size - start};
  return {true, base + start, size - start};
}

}  // namespace pc
