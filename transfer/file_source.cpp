// The default file hooks of a transfer: the files a mask selects, and the
// file being sent read through the read-ahead buffer; and fileCrc32.
#include <algorithm>
#include <cstring>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "transfer/crc.h"
#include "transfer/protocol.h"

namespace transfer {

namespace {

// What DOS's find-first may return: read-only, hidden, system and archived
// files, never directories or volume labels.
constexpr uint8_t kSearchAttributes =
    pc::attr::kReadOnly | pc::attr::kHidden | pc::attr::kSystem | pc::attr::kArchive;

// The mask's directory, as it is put in front of a found name.
std::string_view maskDirectory(std::string_view mask) {
  std::size_t at = mask.find_last_of(":\\");
  if (at == std::string_view::npos) return {};
  if (at == 0 || mask[at] == ':' || mask[at - 1] == ':') return mask.substr(0, at + 1);
  return mask.substr(0, at);
}

}  // namespace

// Each call yields the next match with the mask's directory in front. findFirstPending chooses
// between starting the search and continuing it from searchRecord, so that record must be left
// alone between calls.
bool nextFileByMask(ProtocolHandle handle, FileNameText& name) {
  comm::setCommStatus(comm::status::kSuccess);
  if (handle->fileMask.empty()) {
    comm::reportError(handle->port, transfer_status::kNoMask);
    comm::setCommStatus(transfer_status::kNoMask);
    return false;
  }
  uint16_t error;
  if (handle->findFirstPending) {
    error = pc::dos().findFirst(handle->fileMask.view(), kSearchAttributes, handle->searchRecord);
    // DOS answers a first search that finds nothing with "no more files"
    // or, as this machine's DOS does, "file not found".
    if (error == pc::doserr::kNoMoreFiles || error == pc::doserr::kFileNotFound) {
      // findFirstPending is still set here, so a later call searches from the start again.
      comm::reportError(handle->port, transfer_status::kNothingMatches);
      name = "";
      return false;
    }
    handle->findFirstPending = false;
  } else {
    error = pc::dos().findNext(handle->searchRecord);
  }
  // The end of the matches returns false without a report; a missing path is reported and also
  // clears the name.
  if (error != 0) {
    if (error == pc::doserr::kPathNotFound) {
      comm::reportError(handle->port, transfer_status::kPathNotFound);
      name = "";
    }
    return false;
  }
  std::string_view directory = maskDirectory(handle->fileMask.view());
  name = directory;
  if (!directory.empty() && directory.back() != ':' && directory.back() != '\\') name += "\\";
  name += handle->searchRecord.name;
  return true;
}

// Returns nothing: success shows in fileOpen, and a failure is reported on the port. A file
// already open is kept as it is, with its buffer.
void openFileToSend(ProtocolHandle handle) {
  comm::setCommStatus(comm::status::kSuccess);
  if (handle->fileOpen) return;
  if (handle->fileName.empty()) {
    comm::reportError(handle->port, pc::doserr::kFileNotFound);
    return;
  }
  pc::Dos& dos = pc::dos();
  auto opened = dos.open(handle->fileName.view(), kSharedReadMode);
  if (!opened.ok()) {
    comm::reportError(handle->port, opened.error);
    return;
  }
  // Seeking to the end (origin 2) yields the size; the second seek returns to the start.
  auto size = dos.seek(opened.value, 0, 2);
  auto rewound = dos.seek(opened.value, 0, 0);
  auto time = dos.getFileTime(opened.value);
  // The first of the three steps to fail supplies the error. Nothing is stored in the handle until
  // all have succeeded, so a failure only has to close the file.
  uint16_t error = !size.ok() ? size.error : !rewound.ok() ? rewound.error : time.error;
  if (error != 0) {
    dos.close(opened.value);
    comm::reportError(handle->port, error);
    return;
  }
  handle->file = opened.value;
  handle->fileSize = static_cast<int32_t>(size.value);
  handle->bytesRemaining = handle->fileSize;
  showStatus(handle, false, false);
  handle->fileTime = time.value;
  // An empty window at position 0 makes the first readBlock() fill the buffer.
  handle->bufferStart = handle->bufferEnd = handle->lastReadPosition = 0;
  handle->endOfFileSeen = false;
  handle->fileOpen = true;
}

bool readBlock(ProtocolHandle handle, uint8_t* buffer, uint16_t& count) {
  comm::setCommStatus(comm::status::kSuccess);
  ProtocolRecord& p = *handle;
  count = std::min(count, kFileBufferSize);
  // Where the last refill left the file: just past the window, or at the
  // end of the file if the window reached it. Before the first refill (an
  // empty window at 0) it is not known: a caller's own open hook may have
  // left the file anywhere.
  bool fileAtKnown = p.bufferEnd != 0;
  int32_t fileAt = p.endOfFileSeen ? p.endOfFileOffset : p.bufferEnd;
  // The window ends at the position whenever the protocol jumps ahead or
  // goes back, so nothing before it is reused.
  if (p.filePosition > p.bufferEnd || p.filePosition < p.lastReadPosition) p.bufferEnd = p.filePosition;
  if (p.filePosition + count > p.bufferEnd) {
    int32_t keep = p.bufferEnd - p.filePosition;
    if (keep > 0)
      std::memmove(p.fileBuffer, p.fileBuffer + (p.filePosition - p.bufferStart),
                   static_cast<std::size_t>(keep));
    pc::Dos& dos = pc::dos();
    uint16_t wanted = static_cast<uint16_t>(kFileBufferSize - keep);
    // A file read straight through is not sought: a seek would drop what
    // DOS has read ahead of the window.
    bool straightOn = fileAtKnown && fileAt == p.bufferEnd;
    auto sought = straightOn ? pc::DosResult<uint32_t>{0, 0} : dos.seek(p.file, p.bufferEnd, 0);
    auto got = sought.ok() ? dos.read(p.file, p.fileBuffer + keep, wanted)
                           : pc::DosResult<uint16_t>{sought.error, 0};
    if (!got.ok()) {
      // The window's bytes were moved and the file may stand anywhere: the
      // next read starts afresh.
      p.bufferStart = p.bufferEnd = 0;
      p.endOfFileSeen = false;
      comm::reportError(p.port, got.error);
      count = 0;
      return true;
    }
    p.bufferStart = p.filePosition;
    p.bufferEnd = p.filePosition + kFileBufferSize;
    p.endOfFileSeen = got.value < wanted;
    if (p.endOfFileSeen) {
      p.endOfFileOffset = p.bufferStart + keep + got.value;
      std::memset(p.fileBuffer + keep + got.value, kFillByte, wanted - got.value);
    }
  }
  std::memcpy(buffer, p.fileBuffer + (p.filePosition - p.bufferStart), count);
  p.lastReadPosition = p.filePosition;
  if (p.endOfFileSeen && p.filePosition + count >= p.endOfFileOffset) {
    // A position past the end (a receiver asking beyond it) reads nothing.
    count = static_cast<uint16_t>(std::max(p.endOfFileOffset - p.filePosition, 0));
    return true;
  }
  return false;
}

// Does nothing when no file is open, so it may be called again.
void closeSentFile(ProtocolHandle handle) {
  if (!handle->fileOpen) return;
  pc::dos().close(handle->file);
  handle->fileOpen = false;
}

uint32_t fileCrc32(ProtocolHandle handle, std::string_view name, uint32_t limit) {
  constexpr uint32_t kWholeFile = 2147483647;
  comm::setCommStatus(comm::status::kSuccess);
  if (limit == 0) limit = kWholeFile;
  void* block = nullptr;
  if (!comm::allocBlock(block, kFileBufferSize)) {
    comm::reportError(handle->port, comm::status::kReported + comm::status::kNoMemory);
    return 0;
  }
  uint8_t* piece = static_cast<uint8_t*>(block);
  pc::Dos& dos = pc::dos();
  auto opened = dos.open(FileNameText(name).view(), kSharedReadMode);
  if (!opened.ok()) {
    comm::reportError(handle->port, comm::status::kReported + opened.error);
    comm::freeBlock(block, kFileBufferSize);
    return 0;
  }
  uint32_t reg = 0xFFFFFFFF;
  uint32_t total = 0;
  while (total < limit) {
    uint16_t wanted = limit == kWholeFile
                          ? kFileBufferSize
                          : static_cast<uint16_t>(std::min<uint32_t>(kFileBufferSize, limit - total));
    auto got = dos.read(opened.value, piece, wanted);
    if (!got.ok() || got.value == 0) break;
    reg = crc32Block(reg, piece, got.value);
    total += got.value;
  }
  dos.close(opened.value);
  comm::freeBlock(block, kFileBufferSize);
  return reg;
}

}  // namespace transfer
