// The sender's batch: it starts the receiver and offers the batch, offers
// each file the mask finds and takes the receiver's answer (the position to
// start from, a skip, a CRC request), closes the batch with ZFIN and "OO",
// and abandons it when it fails.
#include <algorithm>
#include <cstring>
#include <string>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "transfer/file_time.h"
#include "transfer/frame_names.h"
#include "transfer/sender_steps.h"
#include "transfer/zmodem_sender.h"

namespace transfer::steps {

namespace {

namespace st = zmodem_status;

void upperCase(FileNameText& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
  }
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
  traceFileInfo(FrameDirection::sent, {reinterpret_cast<const char*>(zm.dataBuffer.data()), zm.dataLength});
  zm.frameEnd = zm::kCrcW;
  buildSubpacket(zm, zm.dataBuffer.data(), zm.dataLength);
  sendSubpacket(zm);
  p.bytesTransferred = 0;
  p.bytesRemaining = 0;
  comm::setTimer(zm.replyTimer, p.handshakeTimeout);
}

}  // namespace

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
        comm::setCommStatus(sender_status::kSkipped);
        showStatus(&p, false, false);
        comm::setCommStatus(comm::status::kSuccess);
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
  } else if (heard == Heard::badHeader) {
    // Most likely the receiver's ZRINIT for our repeated ZRQINIT, which
    // comes after the ZFILE. A ZFILE sent again would reach a receiver
    // that already took the first and waits for data, and some open the
    // file a second time; if the damaged header was the answer, the
    // receiver repeats it, or our time-out sends ZFILE again.
    ++p.totalErrors;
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
  comm::setCommStatus(zm.outcome);
  endStatus(&p);
  p.port->stripErrorClass = false;
  if (zm.outcome == comm::status::kSuccess && !zm.fileStarted) zm.outcome = transfer_status::kNothingMatches;
  zm.timingOn = false;
  zm.state = S::finished;
}

}  // namespace transfer::steps
