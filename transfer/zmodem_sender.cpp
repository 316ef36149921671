// The ZMODEM sender's set-up and its driver: each step serves the user's
// abort and the status refresh, listens for the receiver while a state
// waits for it, and does the state's work (sender_batch.cpp,
// sender_data.cpp).
#include "transfer/zmodem_sender.h"

#include <new>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "comm/time_slice.h"
#include "pc/chips/cpu.h"
#include "transfer/sender_steps.h"

namespace transfer {

namespace steps {

// Reports the code as the framework does and keeps it, as stored, as the
// batch's outcome.
void fail(ZmodemRecord& zm, uint16_t code) {
  comm::reportError(zm.protocol->port, code);
  zm.outcome = frameworkStatus();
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
  fail(zm, zmodem_status::kCancelled);
  zm.state = S::abandon;
}

void setHeaderValue(ZmodemRecord& zm, int32_t value) {
  zm.txHeaderData = headerValue(static_cast<uint32_t>(value));
}

// The framework's hooks and the port's operations tell a failure in
// CommStatus, as they tell the framework's caller: where the sender reads
// the status word, it reads it through here.
uint16_t frameworkStatus() { return comm::getCommStatus(); }

}  // namespace steps

namespace {

namespace st = zmodem_status;
using comm::setCommStatus;
using namespace steps;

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
  // Goes first, because the protocol is reached through the record that is released next.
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
    if (result == step_result::kWaiting && zm.stepWaited) comm::releaseTimeSlice();
  } while (result != step_result::kFinished);
  endStatus(&p);
  p.port->stripErrorClass = false;
}

}  // namespace transfer
