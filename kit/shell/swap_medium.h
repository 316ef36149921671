// The three swap media (EMS, XMS, a swap file): preparing one for the
// paragraphs to swap, writing and reading it as one continuous stream of
// paragraphs, and releasing it. Everything a medium needs is in SwapInfo,
// so the stub can read back with what the resident area holds.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/shell/swap_records.h"

namespace kit {

// Each fills in the method and what its medium needs (handle, frame or
// entry, file name); false when the medium cannot hold total paragraphs.
bool prepareEms(SwapInfo& info, uint32_t total);
bool prepareXms(SwapInfo& info, uint32_t total);
// name: the file to create, or the directory DOS makes a unique file in
// (kUniqueFile in flags); kHiddenFile, kNoPreallocation and
// kNoRemotePreallocation as the flags say.
bool prepareFile(SwapInfo& info, uint32_t total, uint16_t flags, std::string_view name);

// The medium as a stream of paragraphs from its start. The XMS moves go
// through the record at moveSegment:moveOffset.
class SwapStream {
 public:
  SwapStream(SwapInfo& info, uint16_t moveSegment, uint16_t moveOffset)
      : info_(info), moveSegment_(moveSegment), moveOffset_(moveOffset) {}

  bool write(uint16_t segment, uint16_t offset, uint32_t paragraphs);
  bool read(uint16_t segment, uint16_t offset, uint32_t paragraphs);
  // After the last write: the file is closed, the EMS page unmapped.
  bool endWriting();
  // Before the first read: back to the start (the file opened again by name).
  bool startReading();
  // Frees the memory, or closes and deletes the file.
  void release();

 private:
  bool transfer(uint16_t segment, uint16_t offset, uint32_t paragraphs, bool toMedium);
  bool transferEms(uint32_t linear, uint32_t paragraphs, bool toMedium);
  bool transferXms(uint32_t linear, uint32_t paragraphs, bool toMedium);
  bool transferFile(uint32_t linear, uint32_t paragraphs, bool toMedium);

  SwapInfo& info_;
  uint16_t moveSegment_;
  uint16_t moveOffset_;
  uint32_t position_ = 0;  // paragraphs from the medium's start
  int32_t mappedPage_ = -1;
};

}  // namespace kit
