#include "comm/uart/uart_service.h"

#include <array>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "comm/uart/uart_chip.h"
#include "comm/uart/uart_internal.h"
#include "comm/uart/uart_layer.h"
#include "pc/chips/cpu.h"
#include "pc/ports.h"

namespace comm::uart {
namespace {

constexpr uint8_t kNothingPending = 0x01;
constexpr uint8_t kSourceBits = 0x06;
constexpr uint8_t kSourceModemStatus = 0x00;
constexpr uint8_t kSourceTransmitEmpty = 0x02;
constexpr uint8_t kSourceReceivedData = 0x04;
constexpr uint8_t kSourceLineStatus = 0x06;
constexpr uint8_t kFifoBits = 0xC0;

constexpr uint8_t kLineStatusDataReady = 0x01;
constexpr uint8_t kLineStatusOverrun = 0x02;
constexpr uint8_t kLineStatusParity = 0x04;
constexpr uint8_t kLineStatusFraming = 0x08;
constexpr uint8_t kLineStatusErrors = kLineStatusOverrun | kLineStatusParity | kLineStatusFraming;
// Change bits of CTS, DSR and DCD: they stay set until a reader clears them.
constexpr uint8_t kModemStatusKeptDeltas = 0x0B;

constexpr uint16_t kPicMasterCommand = 0x20;
constexpr uint16_t kPicSlaveCommand = 0xA0;
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr uint8_t kSwReceiveSide = 0x01;
constexpr uint8_t kSwTransmitSide = 0x02;

constexpr uint8_t kFlowDtr = 0x01;
constexpr uint8_t kFlowRts = 0x02;
constexpr uint8_t kBlockedByModemLine = 1;
constexpr uint8_t kBlockedByXoff = 2;

void advance(const Ring& ring, uint16_t& position) {
  position = static_cast<uint16_t>(position + 1 == ring.end ? 0 : position + 1);
}

// Toggles the receive-flow lines between their go and stop levels.
void toggleFlowLines(PortRecord* port) {
  port->modemControlShadow ^= port->flowLines;
  pc::outb(port->baseAddress + reg::kModemControl, port->modemControlShadow);
}

// Received characters, as long as the chip has them waiting; fifoOn says
// whether more than one can be waiting.
void receiveCharacters(PortRecord* port, bool fifoOn) {
  uint16_t base = port->baseAddress;
  for (;;) {
    uint8_t ch = pc::inb(base + reg::kData);
    bool consumed = false;
    if (port->swFlowOptions & kSwTransmitSide) {
      if (ch == port->xoffChar) {
        port->remoteStopped = true;
        consumed = true;
      } else if (ch == port->xonChar) {
        port->remoteStopped = false;
        if (port->outCount != 0) transmitNext(port);
        consumed = true;
      }
    }
    if (!consumed) {
      if ((port->swFlowOptions & kSwReceiveSide) && port->inCount >= port->swStopAt && !port->xoffSent) {
        port->xoffSent = true;
        sendByteNow(port, port->xoffChar);
      }
      if (port->flowLines != 0 && port->inCount >= port->hwStopAt && !port->flowLinesHeld) {
        toggleFlowLines(port);
        port->flowLinesHeld = true;
      }
      if (port->inCount >= port->inSize) {
        // Dropped; what else is waiting is served on the next turn.
        ++port->inOverflows;
        return;
      }
      port->input.storage[port->input.writePosition] = ch;
      ++port->inCount;
      advance(port->input, port->input.writePosition);
    }
    if (!fifoOn) return;
    uint8_t lineStatus = pc::inb(base + reg::kLineStatus);
    port->lineStatusShadow |= lineStatus;
    if ((lineStatus & kLineStatusDataReady) == 0) return;
  }
}

void serviceBody(PortRecord* port) {
  uint16_t base = port->baseAddress;
  uint8_t identification = pc::inb(base + reg::kIdentification);
  bool fifoOn = (identification & kFifoBits) != 0;
  while ((identification & kNothingPending) == 0) {
    switch (identification & kSourceBits) {
      case kSourceModemStatus:
        port->modemStatusShadow = static_cast<uint8_t>(pc::inb(base + reg::kModemStatus) |
                                                       (port->modemStatusShadow & kModemStatusKeptDeltas));
        if (port->outCount != 0) transmitNext(port);
        break;
      case kSourceTransmitEmpty:
        port->txIdle = true;
        port->lineStatusShadow |= pc::inb(base + reg::kLineStatus);
        if (port->outCount != 0 && port->txBlocked == 0) {
          transmitNext(port);
        } else {
          pc::outb(base + reg::kInterruptEnable, kEnableIdle);
          port->txInterruptArmed = false;
        }
        break;
      case kSourceReceivedData: receiveCharacters(port, fifoOn); break;
      case kSourceLineStatus: port->lineStatusShadow |= pc::inb(base + reg::kLineStatus); break;
    }
    identification = pc::inb(base + reg::kIdentification);
  }
  if (port->options & option::kSecondController) pc::outb(kPicSlaveCommand, kEndOfInterrupt);
  pc::outb(kPicMasterCommand, kEndOfInterrupt);
  if (!port->plain8250) {
    // A source still pending raises a fresh interrupt edge.
    uint8_t enable = pc::inb(base + reg::kInterruptEnable);
    pc::outb(base + reg::kInterruptEnable, 0);
    pc::outb(base + reg::kInterruptEnable, enable);
  }
}

template <uint8_t k>
void entry(pc::Registers&) {
  PortRecord* port = portSlots()[k];
  if (port != nullptr) serviceBody(port);
}

constexpr std::array<pc::InterruptHandler, kInterruptEntries + 1> kEntries{
    nullptr, entry<1>, entry<2>, entry<3>, entry<4>, entry<5>, entry<6>, entry<7>, entry<8>,
};

// Condition of the characters received since the last read: the first of
// overrun, parity and framing (all three then cleared), else lost input.
uint16_t takeReceiveCondition(PortRecord* port) {
  uint8_t errors = port->lineStatusShadow;
  uint16_t condition = (errors & kLineStatusOverrun)   ? status::kOverrun
                       : (errors & kLineStatusParity)  ? status::kParity
                       : (errors & kLineStatusFraming) ? status::kFraming
                                                       : status::kSuccess;
  if (condition != status::kSuccess) {
    port->lineStatusShadow &= static_cast<uint8_t>(~kLineStatusErrors);
  } else if (port->inOverflows > 0) {
    condition = status::kRingOverflow;
    port->inOverflows = 0;
  }
  return condition;
}

void reportNothingWaiting(PortRecord* port, uint8_t& ch) {
  ch = 255;
  reportError(port, status::kNothingWaiting + status::kReported);
  setCommStatus(status::kNothingWaiting);
}

bool thresholdsValid(PortRecord* port, uint16_t stopAt, uint16_t resumeAt) {
  return inRange(stopAt, 10, port->inSize) && inRange(resumeAt, 10, stopAt);
}

}  // namespace

pc::InterruptHandler interruptEntry(uint8_t k) { return kEntries[k]; }

void transmitNext(PortRecord* port) {
  bool flag = pc::disableInterrupts();
  if (((port->modemStatusShadow ^ port->msrExpect) & port->msrWatch) != 0) {
    port->txBlocked = kBlockedByModemLine;
  } else if ((port->swFlowOptions & kSwTransmitSide) && port->remoteStopped) {
    port->txBlocked = kBlockedByXoff;
  } else {
    pc::outb(port->baseAddress + reg::kInterruptEnable, kEnableSending);
    port->txInterruptArmed = true;
    sendByteNow(port, port->output.storage[port->output.readPosition]);
    port->txBlocked = 0;
    --port->outCount;
    advance(port->output, port->output.readPosition);
  }
  pc::restoreInterrupts(flag);
}

void sendByteNow(PortRecord* port, uint8_t ch) {
  if (port->txInterruptArmed) port->txIdle = false;
  waitLineStatus(port->baseAddress, kLineStatusHoldingEmpty);
  pc::outb(port->baseAddress + reg::kData, ch);
}

void sendPriorityByte(PortRecord* port, uint8_t ch) {
  // Disabled so that the service cannot write the transmit register between
  // the wait and the write.
  bool flag = pc::disableInterrupts();
  sendByteNow(port, ch);
  pc::restoreInterrupts(flag);
}

void getChar(PortRecord* port, uint8_t& ch) {
  setCommStatus(status::kSuccess);
  if (port->inCount == 0) {
    reportNothingWaiting(port, ch);
    return;
  }
  ch = port->input.storage[port->input.readPosition];
  advance(port->input, port->input.readPosition);
  bool flag = pc::disableInterrupts();
  --port->inCount;
  uint16_t condition = takeReceiveCondition(port);
  if (port->flowLines != 0 && port->flowLinesHeld && port->inCount < port->hwResumeAt) {
    toggleFlowLines(port);
    port->flowLinesHeld = false;
  }
  pc::restoreInterrupts(flag);
  if (condition != status::kSuccess) reportError(port, condition + status::kReported);
  if (port->swFlowOptions != 0 && port->xoffSent && port->inCount < port->swResumeAt) {
    port->xoffSent = false;
    sendPriorityByte(port, port->xonChar);
  }
}

void peekChar(PortRecord* port, uint8_t& ch, uint16_t index) {
  setCommStatus(status::kSuccess);
  if (port->inCount < index) {
    reportNothingWaiting(port, ch);
    return;
  }
  // Index 0 is the character before the read position, counted with wrap.
  uint32_t position =
      (static_cast<uint32_t>(port->input.readPosition) + index + port->input.end - 1) % port->input.end;
  ch = port->input.storage[position];
}

void putChar(PortRecord* port, uint8_t ch) {
  setCommStatus(status::kSuccess);
  if (port->outCount >= port->outSize) {
    reportError(port, status::kRingOverflow + status::kReported);
    return;
  }
  bool flag = pc::disableInterrupts();
  port->output.storage[port->output.writePosition] = ch;
  ++port->outCount;
  advance(port->output, port->output.writePosition);
  startTransmitter(port);
  pc::restoreInterrupts(flag);
}

void startTransmitter(PortRecord* port) {
  setCommStatus(status::kSuccess);
  if (port->txIdle) transmitNext(port);
}

bool charReady(PortRecord* port) {
  setCommStatus(status::kSuccess);
  return port->inCount > 0;
}

bool transmitReady(PortRecord* port) {
  setCommStatus(status::kSuccess);
  return port->outCount < port->outSize;
}

void setHardwareFlow(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options) {
  setCommStatus(status::kSuccess);
  if (!enable) {
    port->flowLines = 0;
    port->msrWatch = 0;
    return;
  }
  if (options == 0) {
    reportError(port, status::kInvalidArgument);
    return;
  }
  if ((options & 0x03) && !thresholdsValid(port, stopAt, resumeAt)) {
    reportError(port, status::kFlowThresholds);
    return;
  }
  port->msrWatch = static_cast<uint8_t>(((options & 0x04) ? 0x20 : 0) | ((options & 0x08) ? 0x10 : 0));
  port->msrExpect =
      static_cast<uint8_t>(port->msrWatch & ~((options & 0x40) ? 0x20 : 0) & ~((options & 0x80) ? 0x10 : 0));
  port->flowLines =
      static_cast<uint8_t>(((options & 0x01) ? kFlowDtr : 0) | ((options & 0x02) ? kFlowRts : 0));
  port->flowLinesNormal = static_cast<uint8_t>(port->flowLines & ~((options & 0x10) ? kFlowDtr : 0) &
                                               ~((options & 0x20) ? kFlowRts : 0));
  port->hwStopAt = stopAt;
  port->hwResumeAt = resumeAt;
}

uint8_t hardwareFlowState(PortRecord* port) {
  setCommStatus(status::kSuccess);
  if (port->flowLines == 0 && port->msrWatch == 0) return 0;
  bool held = port->flowLinesHeld;
  bool blocked = port->txBlocked == kBlockedByModemLine;
  return held && blocked ? 4 : blocked ? 2 : held ? 3 : 1;
}

void setSoftwareFlow(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options) {
  setCommStatus(status::kSuccess);
  if (!enable) {
    port->swFlowOptions = 0;
    return;
  }
  if ((options & kSwReceiveSide) && !thresholdsValid(port, stopAt, resumeAt)) {
    reportError(port, status::kFlowThresholds);
    return;
  }
  port->swFlowOptions = static_cast<uint8_t>(options);
  port->swStopAt = stopAt;
  port->swResumeAt = resumeAt;
  port->remoteStopped = false;
  port->xoffSent = false;
}

uint8_t softwareFlowState(PortRecord* port) {
  setCommStatus(status::kSuccess);
  if (port->swFlowOptions == 0) return 0;
  bool sent = port->xoffSent;
  bool stopped = port->remoteStopped;
  return sent && stopped ? 4 : sent ? 3 : stopped ? 2 : 1;
}

void setFlowChars(PortRecord* port, uint8_t xon, uint8_t xoff, bool release) {
  setCommStatus(status::kSuccess);
  if (release && port->remoteStopped) {
    port->remoteStopped = false;
    if (port->outCount > 0) startTransmitter(port);
  }
  if (xon != xoff) {
    port->xonChar = xon;
    port->xoffChar = xoff;
  }
}

void bufferStatus(PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                  uint16_t& outUsed) {
  setCommStatus(status::kSuccess);
  inFree = static_cast<uint16_t>(port->inSize - port->inCount);
  outFree = static_cast<uint16_t>(port->outSize - port->outCount);
  inUsed = port->inCount;
  outUsed = port->outCount;
}

void flushBuffers(PortRecord* port, bool input, bool output) {
  setCommStatus(status::kSuccess);
  if (input) {
    bool flag = pc::disableInterrupts();
    port->input.readPosition = port->input.writePosition;
    port->inCount = 0;
    pc::restoreInterrupts(flag);
    if (port->flowLinesHeld) {
      port->flowLinesHeld = false;
      if (port->flowLines & kFlowDtr)
        setModemControl(port, port->flowLinesNormal & kFlowDtr, port->modemControlShadow & kFlowRts);
      if (port->flowLines & kFlowRts)
        setModemControl(port, port->modemControlShadow & kFlowDtr, port->flowLinesNormal & kFlowRts);
    }
    if (port->swFlowOptions != 0 && port->xoffSent) {
      port->xoffSent = false;
      putChar(port, port->xonChar);
    }
  }
  if (output) {
    bool flag = pc::disableInterrupts();
    port->output.readPosition = port->output.writePosition;
    port->outCount = 0;
    pc::restoreInterrupts(flag);
  }
}

}  // namespace comm::uart
