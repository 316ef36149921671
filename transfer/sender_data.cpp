// A file's data: ZDATA from the position the receiver asked for, the
// subpackets as the output ring takes them, the waits for ZACK while the
// block is short or the receiver's buffer full, going back on ZRPOS, and
// the end of the file: ZEOF, the output drained, the receiver's answer.
#include <algorithm>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "transfer/sender_steps.h"
#include "transfer/zmodem_sender.h"

namespace transfer::steps {

namespace {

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

}  // namespace

// The position a ZRPOS asks for, kept inside the file: a receiver asking
// before its start gets it from 0, one asking past its end gets the end.
int32_t askedPosition(const ZmodemRecord& zm) {
  uint32_t asked = headerValueOf(zm.rxHeaderData);
  uint32_t size = static_cast<uint32_t>(std::max(zm.protocol->fileSize, 0));
  return asked >= 0x80000000u ? 0 : static_cast<int32_t>(std::min(asked, size));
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

}  // namespace transfer::steps
