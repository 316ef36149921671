// The ZMODEM sender's set-up, its batch driver and the states of its
// state machine.
#include "transfer/zmodem_sender.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "pc/chips/cpu.h"
#include "transfer/file_time.h"

namespace transfer {

namespace {

namespace st = zmodem_status;
using comm::getCommStatus;
using comm::setCommStatus;

// A bad header CRC as CommStatus holds it while the transfer strips the
// error class.
constexpr uint16_t kBadHeaderCondition = st::kBadHeaderCrc % comm::status::kReported;

using S = SendState;

// The multitasker's "give up the time slice" (int 15h, AX = 1000h), as
// the kit's key wait uses it.
constexpr uint8_t kSystemServices = 0x15;
constexpr uint16_t kReleaseTimeSlice = 0x1000;

void releaseTimeSlice() {
  pc::Registers regs;
  regs.ax = kReleaseTimeSlice;
  pc::cpu().interrupt(kSystemServices, regs);
}

bool waitsForHeaders(SendState state) {
  switch (state) {
    case S::awaitInit:
    case S::awaitFileAnswer:
    case S::sendSubpacket:
    case S::awaitAck:
    case S::awaitEofAnswer:
    case S::awaitFin: return true;
    default: return false;
  }
}

uint8_t resultIn(SendState state) {
  switch (state) {
    case S::finished: return step_result::kFinished;
    case S::awaitInit:
    case S::awaitFileAnswer:
    case S::buildSubpacket:
    case S::sendSubpacket:
    case S::awaitAck:
    case S::drain:
    case S::awaitEofAnswer:
    case S::awaitFin: return step_result::kWaiting;
    default: return step_result::kReady;
  }
}

// What a wait for the receiver brought in one step.
enum class Heard : uint8_t { nothing, header, badHeader, timeout, cancelled };

// The framework's hooks and the port's operations tell a failure in
// CommStatus, as they tell the framework's caller: where the sender reads
// the status word, it reads it through here.
uint16_t frameworkStatus() { return getCommStatus(); }

// Reports the code as the framework does and keeps it, as stored, as the
// batch's outcome.
void fail(ZmodemRecord& zm, uint16_t code) {
  comm::reportError(zm.protocol->port, code);
  zm.outcome = frameworkStatus();
}

void upperCase(FileNameText& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
  }
}

void setHeaderValue(ZmodemRecord& zm, int32_t value) {
  zm.txHeaderData = headerValue(static_cast<uint32_t>(value));
}

void sendAttention(ZmodemRecord& zm) {
  comm::PortRecord* port = zm.protocol->port;
  for (uint8_t byte : zm.attention) {
    if (byte == 0) break;
    comm::deviceLayer().putChar(port, byte);
    if (frameworkStatus() != comm::status::kSuccess) break;
  }
}

void acceptReceiverInfo(ZmodemRecord& zm) {
  zm.receiverBufferSize = static_cast<uint16_t>(zm.rxHeaderData[0] | zm.rxHeaderData[1] << 8);
  zm.crc32Allowed = (zm.rxHeaderData[zm::kF0] & zm::kCanFc32) != 0;
  zm.escapeControls = (zm.rxHeaderData[zm::kF0] & zm::kEscCtl) != 0;
}

// The ZFILE subpacket: the name without its path in lower case, a zero,
// the size in decimal and, when the file has a time, a space, the time in
// octal and a zero.
void buildFileInfo(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  zm.dataBuffer.fill(0);
  std::string info(getFileName(&p).view());
  for (char& ch : info) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  info += '\0';
  info += std::to_string(p.fileSize);
  if (p.fileTime != 0) {
    info += ' ';
    info += octalText(dosTimeToUnix(p.fileTime));
    info += '\0';
  }
  zm.dataLength = static_cast<uint16_t>(std::min<std::size_t>(info.size(), kMaxDataLength));
  std::memcpy(zm.dataBuffer.data(), info.data(), zm.dataLength);
  p.bytesRemaining = p.fileSize;
  p.bytesTransferred = 0;
  p.statusDue = true;
}

void sendFileHeader(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  sendBinaryHeader(zm, zm::kFile);
  zm.frameEnd = zm::kCrcW;
  buildSubpacket(zm, zm.dataBuffer.data(), zm.dataLength);
  sendSubpacket(zm);
  p.bytesTransferred = 0;
  p.bytesRemaining = 0;
  comm::setTimer(zm.replyTimer, p.handshakeTimeout);
}

// The position a ZRPOS asks for, kept inside the file: a receiver asking
// before its start gets it from 0, one asking past its end gets the end.
int32_t askedPosition(const ZmodemRecord& zm) {
  uint32_t asked = headerValueOf(zm.rxHeaderData);
  uint32_t size = static_cast<uint32_t>(std::max(zm.protocol->fileSize, 0));
  return asked >= 0x80000000u ? 0 : static_cast<int32_t>(std::min(asked, size));
}

// Starts over at the position the receiver asked for, with a shorter block
// for a while; what is queued for the line, and the built subpacket, are
// dropped.
void goBack(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  int32_t position = askedPosition(zm);
  zm.confirmedPosition = position;
  zm.positionAsked = false;
  p.filePosition = position;
  p.bytesTransferred = position;
  p.bytesRemaining = p.fileSize - position;
  if (p.blockLength > kMinHalvingLength) p.blockLength = static_cast<uint16_t>(p.blockLength / 2);
  zm.blockReduced = true;
  zm.goodSinceReduced = 0;
  comm::flushOutput(p.port);
}

// A failed wait for the receiver: a header whose CRC did not check, or
// nothing in time.
bool isError(Heard heard) { return heard == Heard::badHeader || heard == Heard::timeout; }

// The outcome a failed wait leaves when it ends the batch.
uint16_t errorOutcome(Heard heard) {
  return heard == Heard::badHeader ? kBadHeaderCondition : comm::status::kTimeout;
}

// Counts a wait of waited ticks that ran out with nothing from the
// receiver; true once the receiver has been silent too long to be waited
// for again.
bool receiverGone(ZmodemRecord& zm, Heard heard, uint16_t waited) {
  if (heard != Heard::timeout) return false;
  zm.silentTicks += waited;
  return zm.silentTicks >= kReceiverSilenceTicks;
}

bool isCancel(uint8_t type) { return type == zm::kCancelFrame || type == zm::kAbort; }

void cancelledByReceiver(ZmodemRecord& zm) {
  fail(zm, st::kCancelled);
  zm.state = S::abandon;
}

void startBatch(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  zm.canCount = 0;
  std::memcpy(zm.attention.data(), kStartCommand, sizeof kStartCommand);
  sendAttention(zm);
  zm.attention.fill(0);
  zm.txHeaderData.fill(0);
  sendHexHeader(zm, zm::kRqInit);
  p.retryCount = 0;
  comm::setTimer(zm.replyTimer, p.handshakeTimeout);
  zm.headerState = HeaderState::hunting;
  zm.state = S::awaitInit;
}

void awaitInit(ZmodemRecord& zm, Heard heard) {
  ProtocolRecord& p = *zm.protocol;
  if (heard == Heard::header) {
    switch (zm.rxFrameType) {
      case zm::kRInit:
        acceptReceiverInfo(zm);
        zm.state = S::nextFile;
        break;
      case zm::kChallenge:
        zm.txHeaderData = zm.rxHeaderData;
        sendHexHeader(zm, zm::kAck);
        break;
      case zm::kRqInit: break;
      default: sendHexHeader(zm, zm::kNak);
    }
  } else if (isError(heard)) {
    ++p.retryCount;
    ++p.totalErrors;
    if (p.retryCount > p.handshakeRetries) {
      fail(zm, sender_status::kNoReceiver);
      zm.state = S::abandon;
      return;
    }
    sendHexHeader(zm, zm::kRqInit);
    comm::setTimer(zm.replyTimer, p.handshakeTimeout);
  }
}

void nextFile(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  if (!p.nextFileFunc(&p, p.fileName)) {
    zm.state = S::sendFin;
    return;
  }
  zm.fileStarted = true;
  zm.eofFailures = 0;
  upperCase(p.fileName);
  p.logFileProc(&p, file_event::kBegins);
  p.openSendProc(&p);
  if (frameworkStatus() != comm::status::kSuccess) {
    sendCancel(zm);
    zm.outcome = st::kCancelled;
    zm.state = S::abandon;
    return;
  }
  comm::setTimer(p.elapsedTimer, 0);
  zm.timingOn = true;
  zm.txHeaderData = {0, 0, 0, 0};
  zm.txHeaderData[zm::kF1] = zm.managementOption;
  buildFileInfo(zm);
  zm.state = S::sendFile;
}

void sendFile(ZmodemRecord& zm) {
  sendFileHeader(zm);
  zm.protocol->retryCount = 0;
  zm.headerState = HeaderState::hunting;
  zm.state = S::awaitFileAnswer;
}

void awaitFileAnswer(ZmodemRecord& zm, Heard heard) {
  ProtocolRecord& p = *zm.protocol;
  if (heard == Heard::header) {
    switch (zm.rxFrameType) {
      case zm::kRPos: {
        int32_t position = askedPosition(zm);
        p.filePosition = p.bytesTransferred = p.startOffset = zm.confirmedPosition = position;
        p.bytesRemaining = p.fileSize - position;
        zm.state = S::sendData;
        break;
      }
      case zm::kSkip:
        setCommStatus(sender_status::kSkipped);
        showStatus(&p, false, false);
        setCommStatus(comm::status::kSuccess);
        p.closeSendProc(&p);
        p.logFileProc(&p, file_event::kSkipped);
        zm.state = S::nextFile;
        break;
      case zm::kCrc: {
        uint32_t crc = fileCrc32(&p, p.fileName.view(), 0);
        if (frameworkStatus() != comm::status::kSuccess) {
          zm.outcome = frameworkStatus();
          zm.state = S::abandon;
          return;
        }
        zm.txHeaderData = headerValue(crc);
        sendHexHeader(zm, zm::kCrc);
        break;
      }
      default: break;  // ZRINIT again, or anything else: the answer is still to come
    }
  } else if (isError(heard)) {
    ++p.retryCount;
    ++p.totalErrors;
    if (p.retryCount > p.handshakeRetries || receiverGone(zm, heard, p.handshakeTimeout)) {
      fail(zm, comm::status::kTimeout);
      zm.state = S::abandon;
      return;
    }
    sendFileHeader(zm);
  }
}

void sendData(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  zm.bytesSinceWait = 0;
  p.retryCount = 0;
  setHeaderValue(zm, p.filePosition);
  sendBinaryHeader(zm, zm::kData);
  zm.state = S::buildSubpacket;
}

void buildDataSubpacket(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  if (zm.blockReduced && ++zm.goodSinceReduced > kGoodBlocksToGrow) {
    zm.blockReduced = false;
    p.blockLength = std::max(p.blockLength, kMaxBlockLength);
  }
  zm.dataLength = p.blockLength;
  zm.endOfFileRead = p.readBlockFunc(&p, zm.dataBuffer.data(), zm.dataLength);
  if (const uint16_t readError = frameworkStatus(); readError != comm::status::kSuccess) {
    sendCancel(zm);
    zm.outcome = readError;  // in place of the cancel's own code
    zm.state = S::abandon;
    return;
  }
  // The file is sent as it was announced: one that grew since it was
  // opened ends at the size the receiver was given.
  if (p.filePosition + zm.dataLength > p.fileSize) {
    zm.dataLength = static_cast<uint16_t>(std::max(p.fileSize - p.filePosition, 0));
    zm.endOfFileRead = true;
  }
  if (zm.receiverBufferSize > 0) zm.bytesSinceWait = static_cast<uint16_t>(zm.bytesSinceWait + zm.dataLength);
  if (zm.endOfFileRead) {
    zm.frameEnd = zm::kCrcE;
  } else if (zm.blockReduced) {
    // After going back the stream waits for each subpacket's ZACK until it
    // has grown again: the receiver's further requests for the same
    // position, sent while the old stream still reached it, then find
    // nothing of the new stream on its way, so going back for them cuts
    // no subpacket short.
    zm.frameEnd = zm::kCrcW;
  } else if (zm.receiverBufferSize > 0 && zm.bytesSinceWait >= zm.receiverBufferSize) {
    zm.frameEnd = zm::kCrcW;
  } else {
    zm.frameEnd = zm::kCrcG;
  }
  buildSubpacket(zm, zm.dataBuffer.data(), zm.dataLength);
  zm.subpacketCrc = p.crc;
  zm.subpacketCrc32 = zm.crc32ThisFrame;
  comm::setTimer(zm.replyTimer, p.transmitTimeout);
  p.retryCount = 0;
  zm.state = S::sendSubpacket;
}

void sendDataSubpacket(ZmodemRecord& zm, Heard heard) {
  ProtocolRecord& p = *zm.protocol;
  switch (heard) {
    case Heard::nothing:
      if (zm.escapedLength + kOutputMargin >= comm::outputFree(p.port)) return;  // waits for room
      zm.stepWaited = false;
      p.crc = zm.subpacketCrc;
      zm.crc32ThisFrame = zm.subpacketCrc32;
      sendSubpacket(zm);
      if (zm.endOfFileRead) {
        zm.state = S::sendEof;
      } else if (zm.frameEnd == zm::kCrcW) {
        comm::setTimer(zm.replyTimer, p.transmitTimeout);
        zm.state = S::awaitAck;
      } else {
        zm.state = S::buildSubpacket;
      }
      p.statusDue = true;
      return;
    case Heard::header:
      if (isCancel(zm.rxFrameType)) {
        cancelledByReceiver(zm);
      } else if (zm.rxFrameType == zm::kRPos) {
        ++p.totalErrors;
        goBack(zm);
        zm.state = S::sendData;
      } else if (zm.rxFrameType != zm::kAck && zm.rxFrameType != zm::kSkip && zm.rxFrameType != zm::kRInit) {
        sendBinaryHeader(zm, zm::kNak);
      }
      return;
    case Heard::badHeader: sendBinaryHeader(zm, zm::kNak); return;
    case Heard::timeout:
      fail(zm, comm::status::kRingOverflow);
      zm.state = S::abandon;
      return;
    case Heard::cancelled: return;
  }
}

void awaitAck(ZmodemRecord& zm, Heard heard) {
  ProtocolRecord& p = *zm.protocol;
  if (heard == Heard::header) {
    if (isCancel(zm.rxFrameType)) {
      cancelledByReceiver(zm);
    } else if (zm.rxFrameType == zm::kAck) {
      zm.ackFailures = 0;
      zm.confirmedPosition = askedPosition(zm);
      zm.state = S::sendData;
    } else if (zm.rxFrameType == zm::kRPos) {
      ++p.totalErrors;
      zm.ackFailures = 0;
      goBack(zm);
      zm.state = S::sendData;
    } else {
      sendBinaryHeader(zm, zm::kNak);
    }
  } else if (isError(heard)) {
    ++p.totalErrors;
    // The stream restarts at the current position; a receiver that never
    // acknowledges again ends the batch with the last error.
    const bool gone = receiverGone(zm, heard, p.transmitTimeout);
    if (++zm.ackFailures > kEofRetryLimit || gone) {
      zm.outcome = errorOutcome(heard);
      zm.state = S::abandon;
    } else {
      zm.state = S::sendData;
    }
  }
}

// An unanswered ZEOF is followed by a question where the receiver is: a
// ZDATA header at the last position it confirmed, with an empty subpacket
// that asks for an answer. A receiver that lost its place (a header it
// never saw, a request of its own lost on the way) ignores a ZEOF that is
// not where it is and waits in silence, which a repeated ZEOF keeps from
// ever running out. Data at a place it has passed makes it ask for its
// position at once; data where it is, it acknowledges. The place is never
// ahead of the receiver, so no receiver keeps the empty subpacket for
// later.
void askPosition(ZmodemRecord& zm) {
  setHeaderValue(zm, zm.confirmedPosition);
  sendBinaryHeader(zm, zm::kData);
  zm.dataLength = 0;
  zm.frameEnd = zm::kCrcW;
  buildSubpacket(zm, zm.dataBuffer.data(), 0);
  sendSubpacket(zm);
  zm.positionAsked = true;
}

void sendEof(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  setHeaderValue(zm, p.filePosition);
  sendBinaryHeader(zm, zm::kEof);
  zm.positionAsked = false;
  comm::setTimer(zm.replyTimer, p.transmitTimeout);
  comm::setTimer(p.statusTimer, kDrainStatusIntervalTicks);
  zm.state = S::drain;
}

void drain(ZmodemRecord& zm) {
  if (comm::outputCount(zm.protocol->port) == 0) {
    zm.headerState = HeaderState::hunting;
    comm::setTimer(zm.replyTimer, zm.finalTimeout);
    zm.state = S::awaitEofAnswer;
  } else if (comm::timerExpired(zm.replyTimer)) {
    zm.outcome = comm::status::kTimeout;
    zm.state = S::abandon;
  } else {
    zm.stepWaited = true;
  }
}

void awaitEofAnswer(ZmodemRecord& zm, Heard heard) {
  ProtocolRecord& p = *zm.protocol;
  if (heard == Heard::header) {
    switch (zm.rxFrameType) {
      case zm::kCancelFrame:
      case zm::kAbort: cancelledByReceiver(zm); break;
      case zm::kRPos:
        goBack(zm);
        zm.state = S::sendData;
        break;
      case zm::kAck:
        // The answer to the question where the receiver is: it is there.
        if (zm.positionAsked) {
          goBack(zm);
          zm.state = S::sendData;
        }
        break;
      case zm::kRInit:
      case zm::kSkip:
        p.closeSendProc(&p);
        zm.outcome = comm::status::kSuccess;
        p.logFileProc(&p, file_event::kSent);
        zm.state = S::nextFile;
        break;
      default: sendBinaryHeader(zm, zm::kNak);
    }
  } else if (isError(heard)) {
    ++p.totalErrors;
    const bool gone = receiverGone(zm, heard, zm.finalTimeout);
    if (++zm.eofFailures > kEofRetryLimit || gone) {
      zm.outcome = errorOutcome(heard);
      zm.state = S::abandon;
      return;
    }
    askPosition(zm);
    comm::setTimer(zm.replyTimer, zm.finalTimeout);
  }
}

void sendFin(ZmodemRecord& zm, bool first) {
  ProtocolRecord& p = *zm.protocol;
  setHeaderValue(zm, p.filePosition);
  sendHexHeader(zm, zm::kFin);
  comm::setTimer(zm.replyTimer, zm.finalTimeout);
  if (first) p.retryCount = 0;
  zm.headerState = HeaderState::hunting;
  zm.state = S::awaitFin;
}

void awaitFin(ZmodemRecord& zm, Heard heard) {
  ProtocolRecord& p = *zm.protocol;
  if (heard == Heard::header) {
    if (zm.rxFrameType == zm::kFin) {
      comm::deviceLayer().putChar(p.port, 'O');
      comm::deviceLayer().putChar(p.port, 'O');
    } else if (zm.rxFrameType == zm::kRInit && ++p.retryCount <= p.handshakeRetries) {
      // The receiver still asks for a file: our ZFIN did not reach it
      // whole, and it waits for one before it ends its side.
      sendFin(zm, false);
      return;
    } else {
      zm.outcome = comm::status::kSuccess;
    }
    zm.state = S::close;
  } else if (isError(heard)) {
    // The files are all there: a receiver that does not close the session
    // properly costs nothing.
    zm.outcome = comm::status::kSuccess;
    zm.state = S::close;
  }
}

void abandon(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  if (zm.fileStarted) {
    p.closeSendProc(&p);
    p.logFileProc(&p, file_event::kFailed);
  }
  // What was queued of the batch goes, unless it is the cancel sequence,
  // which the receiver must see however long the line holds it.
  if (!zm.cancelQueued) comm::flushOutput(p.port);
  zm.state = S::close;
}

void closeBatch(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  comm::flushInput(p.port);
  // The status procedure sees the outcome as the batch ends.
  setCommStatus(zm.outcome);
  endStatus(&p);
  p.port->stripErrorClass = false;
  if (zm.outcome == comm::status::kSuccess && !zm.fileStarted) zm.outcome = transfer_status::kNothingMatches;
  zm.timingOn = false;
  zm.state = S::finished;
}

void doStateWork(ZmodemRecord& zm, Heard heard) {
  switch (zm.state) {
    case S::start: startBatch(zm); break;
    case S::awaitInit: awaitInit(zm, heard); break;
    case S::nextFile: nextFile(zm); break;
    case S::sendFile: sendFile(zm); break;
    case S::awaitFileAnswer: awaitFileAnswer(zm, heard); break;
    case S::sendData: sendData(zm); break;
    case S::buildSubpacket: buildDataSubpacket(zm); break;
    case S::sendSubpacket: sendDataSubpacket(zm, heard); break;
    case S::awaitAck: awaitAck(zm, heard); break;
    case S::sendEof: sendEof(zm); break;
    case S::drain: drain(zm); break;
    case S::awaitEofAnswer: awaitEofAnswer(zm, heard); break;
    case S::sendFin: sendFin(zm, true); break;
    case S::awaitFin: awaitFin(zm, heard); break;
    case S::abandon: abandon(zm); break;
    case S::close: closeBatch(zm); break;
    default: break;
  }
}

// What has come from the receiver, or the lack of it once its time is up.
Heard listen(ZmodemRecord& zm) {
  if (comm::deviceLayer().charReady(zm.protocol->port)) {
    zm.silentTicks = 0;
    switch (readHeader(zm)) {
      case HeaderRead::complete: return Heard::header;
      case HeaderRead::badCrc: return Heard::badHeader;
      case HeaderRead::cancelled: return Heard::cancelled;
      case HeaderRead::none:
      case HeaderRead::frameEnd: return Heard::nothing;
    }
  }
  if (comm::timerExpired(zm.replyTimer)) return Heard::timeout;
  zm.stepWaited = true;
  return Heard::nothing;
}

}  // namespace

void initZmodem(ZmodemHandle& handle, comm::PortRecord* port) {
  handle = nullptr;
  setCommStatus(comm::status::kSuccess);
  ProtocolHandle protocol = nullptr;
  initProtocol(protocol, port);
  if (frameworkStatus() != comm::status::kSuccess) return;
  void* record = nullptr;
  if (!comm::allocBlock(record, sizeof(ZmodemRecord))) {
    comm::reportError(port, comm::status::kNoMemory);
    doneProtocol(protocol);
    return;
  }
  if (port->ownBuffers && port->outSize < kMinOutputRing) {
    setCommStatus(sender_status::kPortTooSmall);
    comm::freeBlock(record, sizeof(ZmodemRecord));
    doneProtocol(protocol);
    return;
  }
  // The record holds its data and work buffers, so one allocation covers
  // them.
  handle = new (record) ZmodemRecord{};
  ZmodemRecord& zm = *handle;
  zm.protocol = protocol;
  protocol->filePosition = 0;
  protocol->fileTime = 0;
  protocol->blockLength = kMaxBlockLength;
  protocol->handshakeTimeout = kZmodemHandshakeTimeoutTicks;
  protocol->blockOverhead = kZmodemBlockOverhead;
  protocol->fileOpen = false;
  zm.crc32ThisFrame = true;
  zm.crc32Allowed = true;
  zm.attention.fill(0);
  zm.managementOption = kManagementNewer;
  zm.finalTimeout = kFinalTimeoutTicks;
  zm.escapeControls = false;
  zm.blockReduced = false;
  zm.goodSinceReduced = 0;
  zm.zdlePending = false;
  zm.nibblePending = false;
  zm.lastSentByte = 0;
}

void doneZmodem(ZmodemHandle& handle) {
  if (handle == nullptr) return;
  doneProtocol(handle->protocol);
  handle->~ZmodemRecord();
  void* record = handle;
  comm::freeBlock(record, sizeof(ZmodemRecord));
  handle = nullptr;
}

void prepareSend(ZmodemHandle handle) {
  ZmodemRecord& zm = *handle;
  ProtocolRecord& p = *zm.protocol;
  p.findFirstPending = true;
  p.port->stripErrorClass = true;
  zm.headerState = HeaderState::hunting;
  resetCounters(&p);
  beginStatus(&p);
  comm::setTimer(p.statusTimer, p.statusInterval);
  p.statusDue = false;
  zm.timingOn = false;
  zm.state = S::start;
  zm.fileStarted = false;
  zm.outcome = comm::status::kSuccess;
  zm.ackFailures = 0;
  zm.confirmedPosition = 0;
  zm.positionAsked = false;
  zm.silentTicks = 0;
  zm.cancelQueued = false;
  setCommStatus(comm::status::kSuccess);
}

uint8_t zmodemStep(ZmodemHandle handle) {
  ZmodemRecord& zm = *handle;
  ProtocolRecord& p = *zm.protocol;
  comm::PortRecord* port = p.port;
  // The caller's hooks see the outcome so far in CommStatus, whatever the
  // idle hook did with it.
  setCommStatus(zm.outcome);
  zm.stepWaited = false;

  // The user's abort, while the batch is still running: once it is being
  // closed there is nothing left to stop.
  if (zm.outcome != st::kCancelled && zm.state < S::abandon && port->abortCheck != nullptr &&
      port->abortCheck()) {
    sendCancel(zm);
    fail(zm, st::kCancelled);
    zm.state = S::abandon;
  }

  if (p.statusDue || comm::timerExpired(p.statusTimer)) {
    if (zm.timingOn) p.transferTicks = comm::elapsedTicks(p.elapsedTimer);
    showStatus(&p, false, false);
    comm::setTimer(p.statusTimer, zm.state == S::drain ? kDrainStatusIntervalTicks : p.statusInterval);
    p.statusDue = false;
  }

  const Heard heard = waitsForHeaders(zm.state) ? listen(zm) : Heard::nothing;
  if (heard == Heard::cancelled) {
    zm.outcome = st::kCancelled;
    zm.state = S::abandon;
  }

  doStateWork(zm, heard);

  setCommStatus(zm.outcome);
  return resultIn(zm.state);
}

void zmodemSend(ZmodemHandle handle) {
  ZmodemRecord& zm = *handle;
  ProtocolRecord& p = *zm.protocol;
  prepareSend(handle);
  uint8_t result;
  do {
    p.idleProc(&p);
    result = zmodemStep(handle);
    if (result == step_result::kWaiting && zm.stepWaited) releaseTimeSlice();
  } while (result != step_result::kFinished);
  endStatus(&p);
  p.port->stripErrorClass = false;
}

}  // namespace transfer
