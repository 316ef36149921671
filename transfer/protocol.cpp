/*
 * Creates and destroys the record behind a transfer and answers questions about its progress.
 * initProtocol() installs a default for every hook, so the rest of the transfer can call them
 * without checking; the file hooks work on the record's shared read buffer, and setStatusProc()
 * can replace the display. Progress reports go through showStatus(), with beginStatus() and
 * endStatus() counting nested levels so that the display sees one start and one end.
 */
#include "transfer/protocol.h"

#include <new>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"

namespace transfer {

namespace {

void noStatus(ProtocolHandle, bool, bool) {}
void noLog(ProtocolHandle, uint16_t) {}
void noIdle(ProtocolHandle) {}

}  // namespace

// On failure the handle is left null and the error reported; a record obtained before the buffer
// failed is given back.
void initProtocol(ProtocolHandle& handle, comm::PortRecord* port) {
  comm::setCommStatus(comm::status::kSuccess);
  handle = nullptr;
  void* record = nullptr;
  if (!comm::allocBlock(record, sizeof(ProtocolRecord))) {
    comm::reportError(port, comm::status::kNoMemory);
    return;
  }
  void* buffer = nullptr;
  if (!comm::allocBlock(buffer, kFileBufferSize)) {
    comm::freeBlock(record, sizeof(ProtocolRecord));
    comm::reportError(port, comm::status::kNoMemory);
    return;
  }
  handle = new (record) ProtocolRecord{};
  handle->port = port;
  handle->fileBuffer = static_cast<uint8_t*>(buffer);
  handle->statusProc = noStatus;
  handle->logFileProc = noLog;
  handle->idleProc = noIdle;
  handle->nextFileFunc = nextFileByMask;
  handle->openSendProc = openFileToSend;
  handle->readBlockFunc = readBlock;
  handle->closeSendProc = closeSentFile;
}

// Accepts a null handle and leaves the handle null, so a second call does nothing. The buffer
// pointer is read before the record is destroyed.
void doneProtocol(ProtocolHandle& handle) {
  if (handle == nullptr) return;
  void* buffer = handle->fileBuffer;
  comm::freeBlock(buffer, kFileBufferSize);
  handle->~ProtocolRecord();
  void* record = handle;
  comm::freeBlock(record, sizeof(ProtocolRecord));
  handle = nullptr;
}

// The procedure must be callable: showStatus() invokes it without a check.
void setStatusProc(ProtocolHandle handle, StatusProc proc) { handle->statusProc = proc; }

void setFileMask(ProtocolHandle handle, std::string_view mask) { handle->fileMask = mask; }

pc::ShortString<64> getFileName(ProtocolHandle handle) {
  std::string_view name = handle->fileName.view();
  std::size_t separator = name.find_last_of(":\\");
  return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

int32_t getFileSize(ProtocolHandle handle) { return handle->fileSize; }

// Estimates what has really left the port: bytes still queued for output are taken off, less the
// framing among them. With 1024-byte blocks, an overhead of 10 and 2100 bytes waiting, 2100 - 20 =
// 2080 are subtracted. Less than one block waiting is ignored.
int32_t getBytesTransferred(ProtocolHandle handle) {
  uint16_t waiting = comm::outputCount(handle->port);
  if (waiting < handle->blockLength) return handle->bytesTransferred;
  int32_t framing = handle->blockLength == 0 ? handle->blockOverhead
                                             : (waiting / handle->blockLength) * handle->blockOverhead;
  int32_t result = handle->bytesTransferred - (waiting - framing);
  return result > 0 ? result : 0;
}

int32_t getBytesRemaining(ProtocolHandle handle) {
  int32_t remaining = handle->fileSize - getBytesTransferred(handle);
  return remaining > 0 ? remaining : 0;
}

uint32_t getTransferTicks(ProtocolHandle handle) { return handle->transferTicks; }
uint16_t getTotalErrors(ProtocolHandle handle) { return handle->totalErrors; }
int32_t getStartOffset(ProtocolHandle handle) { return handle->startOffset; }

void showStatus(ProtocolHandle handle, bool starting, bool ending) {
  // The display may use the comm routines itself, so the status is put back for the code that
  // called.
  uint16_t saved = comm::getCommStatus();
  handle->statusProc(handle, starting, ending);
  comm::setCommStatus(saved);
}

void beginStatus(ProtocolHandle handle) {
  // Only the outermost level reports a start, so the count is raised after the call; endStatus()
  // lowers it first for the same reason.
  showStatus(handle, handle->statusNesting == 0, false);
  ++handle->statusNesting;
}

void endStatus(ProtocolHandle handle) {
  // An end without a beginning is ignored, which keeps the count from going below zero.
  if (handle->statusNesting == 0) return;
  --handle->statusNesting;
  showStatus(handle, false, handle->statusNesting == 0);
}

void resetCounters(ProtocolHandle handle) {
  // Inside a begun status the file size and remainder are kept, so the display does not lose them
  // when the counters restart.
  if (handle->statusNesting == 0) {
    handle->fileSize = 0;
    handle->bytesRemaining = 0;
  }
  handle->bytesTransferred = 0;
  handle->transferTicks = 0;
  handle->retryCount = 0;
  handle->totalErrors = 0;
}

}  // namespace transfer
