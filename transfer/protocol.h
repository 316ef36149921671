// The protocol-independent half of a file transfer: the state of one batch
// (ProtocolRecord), the files to send found from a DOS wildcard mask, the
// file read through an 8 KB read-ahead buffer, the counters the transfer
// window shows, the status procedure's notifications, and a whole-file
// CRC-32. Errors go to the port's reportError and CommStatus; nothing here
// ends the program.
#pragma once

#include <cstdint>

#include "comm/port_record.h"
#include "comm/tick_timer.h"
#include "pc/dos/dos.h"
#include "pc/runtime/text.h"

namespace transfer {

struct ProtocolRecord;
using ProtocolHandle = ProtocolRecord*;
using FileNameText = pc::ShortString<79>;

using StatusProc = void (*)(ProtocolHandle handle, bool starting, bool ending);
using NextFileFunc = bool (*)(ProtocolHandle handle, FileNameText& name);
using LogFileProc = void (*)(ProtocolHandle handle, uint16_t event);
using IdleProc = void (*)(ProtocolHandle handle);
using OpenSendProc = void (*)(ProtocolHandle handle);
using ReadBlockFunc = bool (*)(ProtocolHandle handle, uint8_t* buffer, uint16_t& count);
using CloseSendProc = void (*)(ProtocolHandle handle);

// Events told to logFileProc.
namespace file_event {
inline constexpr uint16_t kBegins = 4;
inline constexpr uint16_t kSent = 5;
inline constexpr uint16_t kFailed = 6;
inline constexpr uint16_t kSkipped = 7;
inline constexpr uint16_t kReceived = 8;  // a file arrived whole under its name
}  // namespace file_event

// Conditions the framework reports.
namespace transfer_status {
inline constexpr uint16_t kPathNotFound = 9905;
inline constexpr uint16_t kNothingMatches = 9906;
inline constexpr uint16_t kNoMask = 9916;
}  // namespace transfer_status

inline constexpr uint16_t kFileBufferSize = 8192;
// What fills the read-ahead buffer beyond the end of the file (Ctrl-Z).
inline constexpr uint8_t kFillByte = 0x1A;
// Files are opened for reading with every sharing allowed, so that a file
// another node holds open can still be sent.
inline constexpr uint8_t kSharedReadMode = pc::openmode::kRead | pc::openmode::kDenyNone;

// Tuning, in clock ticks (18.2 a second).
// A receiver answers a handshake frame at once; 10 s covers a slow
// terminal program starting its receiver and a long satellite round trip.
inline constexpr uint16_t kHandshakeTimeoutTicks = 182;
inline constexpr uint16_t kHandshakeRetries = 10;
// While data flows the receiver may be writing a large file to a slow disk
// or a flow-controlled line may be held: a minute before giving up.
inline constexpr uint16_t kTransmitTimeoutTicks = 1092;
// The window's counters refresh every 5 s unless a block finishes sooner:
// often enough to watch, rarely enough to cost nothing.
inline constexpr uint16_t kStatusIntervalTicks = 91;
// A first block is short until the receiver's answers show the line is good.
inline constexpr uint16_t kInitialBlockLength = 128;

struct ProtocolRecord {
  comm::PortRecord* port = nullptr;
  int32_t fileSize = 0;
  uint32_t fileTime = 0;  // DOS packed: date high, time low; 0 = none
  StatusProc statusProc = nullptr;
  uint32_t crc = 0;
  uint16_t handshakeTimeout = kHandshakeTimeoutTicks;
  uint16_t handshakeRetries = kHandshakeRetries;
  uint16_t blockLength = kInitialBlockLength;
  uint16_t transmitTimeout = kTransmitTimeoutTicks;
  int32_t startOffset = 0;
  FileNameText fileName;
  NextFileFunc nextFileFunc = nullptr;
  pc::SearchRec searchRecord;
  FileNameText fileMask;
  bool findFirstPending = false;
  LogFileProc logFileProc = nullptr;
  IdleProc idleProc = nullptr;
  int32_t bytesRemaining = 0;
  int32_t bytesTransferred = 0;
  uint16_t retryCount = 0;
  uint16_t totalErrors = 0;
  comm::TickTimer elapsedTimer;
  uint32_t transferTicks = 0;
  uint8_t statusNesting = 0;
  uint16_t blockOverhead = 0;
  comm::TickTimer statusTimer;
  bool statusDue = false;
  uint16_t statusInterval = kStatusIntervalTicks;
  OpenSendProc openSendProc = nullptr;
  ReadBlockFunc readBlockFunc = nullptr;
  CloseSendProc closeSendProc = nullptr;
  uint16_t file = 0;  // DOS handle while fileOpen
  uint8_t* fileBuffer = nullptr;
  int32_t bufferStart = 0;
  int32_t bufferEnd = 0;
  int32_t lastReadPosition = 0;
  int32_t filePosition = 0;
  int32_t endOfFileOffset = 0;
  bool endOfFileSeen = false;
  bool fileOpen = false;
};

void initProtocol(ProtocolHandle& handle, comm::PortRecord* port);
void doneProtocol(ProtocolHandle& handle);
void setStatusProc(ProtocolHandle handle, StatusProc proc);
void setFileMask(ProtocolHandle handle, std::string_view mask);
// fileName without its path, at most 64 characters.
pc::ShortString<64> getFileName(ProtocolHandle handle);
int32_t getFileSize(ProtocolHandle handle);
// Bytes that have left the port: bytesTransferred less what still waits in
// the output ring.
int32_t getBytesTransferred(ProtocolHandle handle);
int32_t getBytesRemaining(ProtocolHandle handle);
uint32_t getTransferTicks(ProtocolHandle handle);
uint16_t getTotalErrors(ProtocolHandle handle);
int32_t getStartOffset(ProtocolHandle handle);
void beginStatus(ProtocolHandle handle);
void endStatus(ProtocolHandle handle);
// Calls the status procedure, CommStatus kept across it.
void showStatus(ProtocolHandle handle, bool starting, bool ending);
void resetCounters(ProtocolHandle handle);

// The default hooks.
bool nextFileByMask(ProtocolHandle handle, FileNameText& name);
void openFileToSend(ProtocolHandle handle);
// Copies count bytes from filePosition; true when the block ends the file
// (count then cut to what the file holds) or on a read error (count 0).
bool readBlock(ProtocolHandle handle, uint8_t* buffer, uint16_t& count);
void closeSentFile(ProtocolHandle handle);

// The CRC-32 register over the file's first limit bytes (0: all of it),
// left uncomplemented.
uint32_t fileCrc32(ProtocolHandle handle, std::string_view name, uint32_t limit);

}  // namespace transfer
