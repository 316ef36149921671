// The ZMODEM receiver's set-up, its waits and its batch: ZRINIT, each
// offer handed to the file's part, ZFIN and "OO".
#include "transfer/zmodem_receiver.h"

#include <new>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "comm/time_slice.h"
#include "transfer/receiver_steps.h"

namespace transfer {

namespace {

// ZRINIT's capabilities: full duplex, disk I/O overlapped with the line,
// CRC-32.
constexpr uint8_t kCanFullDuplex = 0x01;
constexpr uint8_t kCanOverlapIo = 0x02;
// The buffer size ZRINIT names: 0, any stream. The receiver writes while
// it reads and the line is flow-controlled, so the sender need not stop.
constexpr uint16_t kReceiveBufferSize = 0;
// Failed waits or bad frames in a row before the batch is given up: each
// costs the sender only a return to the last good position.
constexpr uint16_t kReceiveErrorLimit = 10;
// The sender's "OO" follows ZFIN at once; a sender that sends none is not
// waited for longer than a second.
constexpr uint16_t kOverAndOutTicks = 18;
// After a cancel the sender's data still on its way is read and dropped
// until the line has been quiet for half a second, or for five seconds at
// most: none of it is the caller's typing.
constexpr uint16_t kQuietLineTicks = 9;
constexpr uint16_t kMostDrainTicks = 91;
// The window's counters refresh twice a second while data flows.
constexpr uint16_t kReceiveStatusIntervalTicks = 9;

}  // namespace

namespace receiving {

namespace {

bool waiting(ReceiverRecord& r) { return comm::deviceLayer().charReady(r.zm.protocol->port); }

// Between reads: the user's abort, the window's refresh, the idle hook; true
// when the batch is to stop.
bool serve(ReceiverRecord& r) {
  ProtocolRecord& p = *r.zm.protocol;
  if (p.port->abortCheck != nullptr && p.port->abortCheck()) return true;
  if (p.statusDue || comm::timerExpired(p.statusTimer)) {
    p.transferTicks = comm::elapsedTicks(p.elapsedTimer);
    showStatus(&p, false, false);
    comm::setTimer(p.statusTimer, kReceiveStatusIntervalTicks);
    p.statusDue = false;
  }
  p.idleProc(&p);
  return false;
}

// Nothing to read: the time slice goes to others; true once ticks have
// passed since the wait began.
bool waitedOut(ReceiverRecord& r) {
  if (comm::timerExpired(r.waitTimer)) return true;
  comm::releaseTimeSlice();
  return false;
}

}  // namespace

Heard awaitHeader(ReceiverRecord& r, uint16_t ticks) {
  comm::setTimer(r.waitTimer, ticks);
  for (;;) {
    if (serve(r)) return Heard::aborted;
    if (waiting(r)) {
      switch (readHeader(r.zm)) {
        case HeaderRead::complete: return Heard::header;
        case HeaderRead::badCrc: return Heard::badHeader;
        case HeaderRead::cancelled: return Heard::cancelled;
        case HeaderRead::none:
        case HeaderRead::frameEnd: continue;
      }
    }
    if (waitedOut(r)) return Heard::timeout;
  }
}

SubpacketRead awaitSubpacket(ReceiverRecord& r, uint16_t ticks, bool& aborted) {
  aborted = false;
  comm::setTimer(r.waitTimer, ticks);
  for (;;) {
    if (waiting(r)) {
      const SubpacketRead read = readSubpacket(r.zm, r.reader);
      if (read != SubpacketRead::none) return read;
      comm::setTimer(r.waitTimer, ticks);
    }
    if (serve(r)) {
      aborted = true;
      return SubpacketRead::none;
    }
    if (!waiting(r) && waitedOut(r)) return SubpacketRead::none;
  }
}

void failBatch(ReceiverRecord& r, uint16_t code) {
  if (r.zm.outcome != 0) return;
  comm::reportError(r.zm.protocol->port, code);
  r.zm.outcome = comm::getCommStatus();
}

void abortBatch(ReceiverRecord& r) {
  sendCancel(r.zm);
  failBatch(r, zmodem_status::kCancelled);
  comm::PortRecord* port = r.zm.protocol->port;
  comm::TickTimer quiet, most;
  comm::setTimer(quiet, kQuietLineTicks);
  comm::setTimer(most, kMostDrainTicks);
  while (!comm::timerExpired(quiet) && !comm::timerExpired(most) &&
         (port->abortCheck == nullptr || !port->abortCheck())) {
    if (!waiting(r)) {
      comm::releaseTimeSlice();
      continue;
    }
    comm::flushInput(port);
    comm::setTimer(quiet, kQuietLineTicks);
  }
}

void cancelledBySender(ReceiverRecord& r) { failBatch(r, zmodem_status::kCancelled); }

void sendPositionHeader(ReceiverRecord& r, uint8_t type, int32_t position) {
  r.zm.txHeaderData = headerValue(static_cast<uint32_t>(position));
  sendHexHeader(r.zm, type);
}

void askForPosition(ReceiverRecord& r) {
  comm::PortRecord* port = r.zm.protocol->port;
  for (uint8_t byte : r.zm.attention) {
    if (byte == 0) break;
    comm::deviceLayer().putChar(port, byte);
  }
  sendPositionHeader(r, zm::kRPos, r.file.position);
}

bool countError(ReceiverRecord& r, uint16_t code) {
  ++r.zm.protocol->totalErrors;
  if (++r.errorsInRow <= kReceiveErrorLimit) return true;
  failBatch(r, code);
  return false;
}

uint16_t failureCode(Heard heard) {
  return heard == Heard::badHeader ? zmodem_status::kBadHeaderCrc : comm::status::kTimeout;
}

void sendReceiverInit(ReceiverRecord& r) {
  r.zm.txHeaderData = headerValue(kReceiveBufferSize);
  r.zm.txHeaderData[zm::kF0] = kCanFullDuplex | kCanOverlapIo | zm::kCanFc32;
  sendHexHeader(r.zm, zm::kRInit);
}

}  // namespace receiving

namespace {

using namespace receiving;

// ZSINIT: the sender's attention string, sent before each ZRPOS.
void takeSenderInit(ReceiverRecord& r) {
  startSubpacket(r.reader, r.zm.crc32ThisFrame);
  bool aborted = false;
  const SubpacketRead read = awaitSubpacket(r, r.zm.protocol->handshakeTimeout, aborted);
  if (aborted) return abortBatch(r);
  if (read == SubpacketRead::cancelled) return cancelledBySender(r);
  if (read != SubpacketRead::complete) return sendHexHeader(r.zm, zm::kNak);
  r.zm.attention.fill(0);
  for (uint16_t i = 0; i < r.reader.length && i + 1u < r.zm.attention.size() && r.reader.data[i] != 0; ++i)
    r.zm.attention[i] = r.reader.data[i];
  sendPositionHeader(r, zm::kAck, 0);
}

void sendFin(ReceiverRecord& r) {
  r.zm.txHeaderData.fill(0);
  sendHexHeader(r.zm, zm::kFin);
}

// ZFIN answered; the sender's "OO" read, or its time waited out (or the
// user's abort, the files being in by now). Between
// headers an 'O' is the sender's last word; a ZFIN that comes again means
// ours was lost, and is answered again within the same wait.
void endBatch(ReceiverRecord& r) {
  comm::PortRecord* port = r.zm.protocol->port;
  sendFin(r);
  comm::setTimer(r.waitTimer, kOverAndOutTicks);
  for (int os = 0; os < 2 && !comm::timerExpired(r.waitTimer);) {
    if (serve(r)) return;
    if (!waiting(r)) {
      comm::releaseTimeSlice();
      continue;
    }
    const bool betweenHeaders =
        r.zm.headerState == HeaderState::hunting || r.zm.headerState == HeaderState::complete;
    uint8_t ch = 0;
    comm::deviceLayer().peekChar(port, ch, 1);
    if (betweenHeaders && ch != zm::kPad) {
      comm::deviceLayer().getChar(port, ch);
      if (ch == 'O') ++os;
      continue;
    }
    if (readHeader(r.zm) == HeaderRead::complete && r.zm.rxFrameType == zm::kFin) sendFin(r);
  }
}

// ZRINIT, or ZSKIP for a file that was refused: the sender then offers
// the next.
void sendReply(ReceiverRecord& r, uint8_t reply) {
  if (reply == zm::kRInit) return sendReceiverInit(r);
  r.zm.txHeaderData.fill(0);
  sendHexHeader(r.zm, reply);
}

void runBatch(ReceiverRecord& r) {
  ProtocolRecord& p = *r.zm.protocol;
  uint8_t reply = zm::kRInit;
  sendReply(r, reply);
  for (;;) {
    const Heard heard = awaitHeader(r, p.handshakeTimeout);
    if (heard == Heard::aborted) return abortBatch(r);
    if (heard == Heard::cancelled) return cancelledBySender(r);
    if (heard != Heard::header) {
      if (!countError(r, r.files.empty() ? receiver_status::kNoSender : failureCode(heard))) return;
      sendReply(r, reply);
      continue;
    }
    switch (r.zm.rxFrameType) {
      case zm::kFile: {
        r.errorsInRow = 0;
        const FileEnd end = takeOffer(r);
        if (end == FileEnd::batchOver) return;
        reply = end == FileEnd::taken ? zm::kRInit : zm::kSkip;
        sendReply(r, reply);
        break;
      }
      case frame::kSInit:
        takeSenderInit(r);
        if (r.zm.outcome != 0) return;
        break;
      case zm::kRqInit: sendReceiverInit(r); break;
      // The ZEOF of a file that was skipped on the way, sent before our
      // ZSKIP reached the sender (or again, our answer lost): the file is
      // over on both sides. A second ZSKIP would skip the next offer.
      case zm::kEof:
        reply = zm::kRInit;
        sendReply(r, reply);
        break;
      case zm::kFin: return endBatch(r);
      case zm::kCancelFrame:
      case zm::kAbort: return cancelledBySender(r);
      // Data of a file that was skipped or ended: the reader hunts past it.
      case zm::kData: break;
      // Commands are never run; anything else has the last reply again.
      default: sendReply(r, reply);
    }
  }
}

}  // namespace

void initZmodemReceiver(ReceiverHandle& handle, comm::PortRecord* port) {
  handle = nullptr;
  comm::setCommStatus(comm::status::kSuccess);
  ProtocolHandle protocol = nullptr;
  initProtocol(protocol, port);
  if (comm::getCommStatus() != comm::status::kSuccess) return;
  void* record = nullptr;
  if (!comm::allocBlock(record, sizeof(ReceiverRecord))) {
    comm::reportError(port, comm::status::kNoMemory);
    doneProtocol(protocol);
    return;
  }
  handle = new (record) ReceiverRecord{};
  handle->zm.protocol = protocol;
  protocol->handshakeTimeout = kHandshakeTimeoutTicks;
}

void doneZmodemReceiver(ReceiverHandle& handle) {
  if (handle == nullptr) return;
  abandonIncoming(handle->file, handle->limits.mayResume);
  doneProtocol(handle->zm.protocol);
  handle->~ReceiverRecord();
  void* record = handle;
  comm::freeBlock(record, sizeof(ReceiverRecord));
  handle = nullptr;
}

void setReceiveTarget(ReceiverHandle handle, std::string_view directory, const ReceiveLimits& limits) {
  handle->directory = directory;
  handle->limits = limits;
}

void zmodemReceive(ReceiverHandle handle) {
  ReceiverRecord& r = *handle;
  ProtocolRecord& p = *r.zm.protocol;
  p.port->stripErrorClass = true;
  r.zm.headerState = HeaderState::hunting;
  r.zm.outcome = comm::status::kSuccess;
  r.zm.attention.fill(0);
  r.zm.canCount = 0;
  r.zm.lastSentByte = 0;
  r.files.clear();
  r.batchBytes = 0;
  r.errorsInRow = 0;
  resetCounters(&p);
  beginStatus(&p);
  comm::setTimer(p.elapsedTimer, 0);
  comm::setTimer(p.statusTimer, kReceiveStatusIntervalTicks);
  runBatch(r);
  endStatus(&p);
  p.port->stripErrorClass = false;
  comm::setCommStatus(r.zm.outcome);
}

}  // namespace transfer
