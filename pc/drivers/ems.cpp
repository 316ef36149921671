/*
 * Answers int 67h by keeping each handle's pages in host memory and copying 16 KB at a time
 * between them and the page frame. call() picks the function from AH, and the result code of
 * allocate(), map() or free() goes back in AH. While a page is mapped, the frame holds its current
 * bytes and the host copy may be out of date until unmap() copies them back. So the handle table,
 * the free page count and frame_ must change together.
 */
#include "pc/drivers/ems.h"

#include <cstring>

#include "pc/chips/memory.h"

namespace pc {
namespace {

using namespace ems;

// The device header before the name: no next driver (FFFF:FFFF), a
// character device that takes control strings, and the offsets of its
// strategy and interrupt routines (the entry, which serves both here).
constexpr uint8_t kHeaderStart[kNameOffset] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, EmsDriver::kEntryOffset, 0x00, EmsDriver::kEntryOffset, 0x00};

}  // namespace

EmsDriver::EmsDriver(uint16_t pages, uint16_t driverSegment, uint16_t frameSegment)
    : totalPages_(pages), freePages_(pages), frameSegment_(frameSegment), handles_(kHandles) {
  uint8_t* header = realMemory() + linear(driverSegment, 0);
  std::memcpy(header, kHeaderStart, sizeof kHeaderStart);
  std::memcpy(header + kNameOffset, kDeviceName.data(), kDeviceName.size());
  // Handle 0 thus passes valid(), but having no pages it gets kBadLogicalPage for any logical page
  // other than kUnmap.
  handles_[0].used = true;
}

void EmsDriver::call(Registers& regs) {
  uint8_t result = error::kNone;
  switch (regs.ah()) {
    case function::kStatus: break;
    case function::kPageFrame: regs.bx = frameSegment_; break;
    case function::kPageCounts:
      regs.bx = freePages_;
      regs.dx = totalPages_;
      break;
    case function::kAllocate: result = allocate(regs.bx, regs.dx); break;
    case function::kMap: result = map(regs.dx, regs.al(), regs.bx); break;
    case function::kFree: result = free(regs.dx); break;
    case function::kVersion: regs.setAl(kVersion); break;
    default: result = error::kBadFunction; break;
  }
  regs.setAh(result);
}

uint8_t EmsDriver::allocate(uint16_t pages, uint16_t& handle) {
  if (pages == 0) return error::kZeroPages;
  // With 100 pages in all and 40 free, a request for 120 stops here and one for 60 at the next
  // check.
  if (pages > totalPages_) return error::kMoreThanTotal;
  if (pages > freePages_) return error::kMoreThanFree;
  for (int number = 1; number < kHandles; ++number) {
    Handle& unused = handles_[number];
    if (unused.used) continue;
    // Zeroed pages straight from the host: those the program never maps
    // cost no host memory.
    unused.memory.reset(static_cast<uint8_t*>(std::calloc(pages, kPageSize)));
    if (!unused.memory) return error::kInternal;
    unused.used = true;
    unused.pages = pages;
    freePages_ -= pages;
    handle = static_cast<uint16_t>(number);
    return error::kNone;
  }
  return error::kNoHandles;
}

uint8_t EmsDriver::map(uint16_t handle, uint8_t physical, uint16_t logical) {
  if (!valid(handle)) return error::kBadHandle;
  if (physical >= kPhysicalPages) return error::kBadPhysicalPage;
  if (logical == kUnmap) {
    unmap(physical);
    return error::kNone;
  }
  if (logical >= handles_[handle].pages) return error::kBadLogicalPage;
  const Mapping wanted{handle, logical};
  // Copying again here would overwrite what the program wrote in the frame with the older host
  // copy.
  if (frame_[physical] == wanted) return error::kNone;
  // Both write-backs come before the copy below: this one saves the page being replaced, and the
  // loop saves the wanted page if another physical page shows it, so the copy reads its latest
  // bytes.
  unmap(physical);
  for (int other = 0; other < kPhysicalPages; ++other)
    if (frame_[other] == wanted) unmap(other);
  std::memcpy(framePage(physical), logicalPage(wanted), kPageSize);
  frame_[physical] = wanted;
  return error::kNone;
}

uint8_t EmsDriver::free(uint16_t handle) {
  if (!valid(handle)) return error::kBadHandle;
  // Its pages leave the frame unsaved: they are gone.
  for (Mapping& mapping : frame_)
    if (mapping.handle == handle) mapping = Mapping{};
  Handle& freed = handles_[handle];
  freePages_ += freed.pages;
  freed.pages = 0;
  freed.memory.reset();
  // The system's handle stays, without pages.
  freed.used = handle == 0;
  return error::kNone;
}

uint8_t* EmsDriver::framePage(int physical) const {
  // A page is 1024 paragraphs, so with the frame at E000h physical page 2 starts at segment E800h.
  return realMemory() + linear(static_cast<uint16_t>(frameSegment_ + physical * kPageParagraphs), 0);
}

uint8_t* EmsDriver::logicalPage(Mapping mapping) const {
  return handles_[mapping.handle].memory.get() + static_cast<std::size_t>(mapping.page) * kPageSize;
}

void EmsDriver::unmap(int physical) {
  if (frame_[physical].handle < 0) return;
  std::memcpy(logicalPage(frame_[physical]), framePage(physical), kPageSize);
  frame_[physical] = Mapping{};
}

}  // namespace pc
