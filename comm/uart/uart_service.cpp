#include "comm/uart/uart_service.h"

#include <algorithm>
#include <array>

#include "comm/comm_status.h"
#include "comm/hardware.h"
#include "comm/port_registry.h"
#include "comm/uart/line_settings.h"
#include "comm/uart/uart_chip.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"

namespace comm::uart {
namespace {

using namespace hw;
using namespace pc::uart_reg;

constexpr uint8_t kLineStatusErrors = lsr::kOe | lsr::kPe | lsr::kFe;
// Change bits of CTS, DSR and DCD: they stay set until a reader clears them.
constexpr uint8_t kModemStatusKeptDeltas = msr::kDcts | msr::kDdsr | msr::kDdcd;

void advance(const Ring& ring, uint16_t& position) {
  position = static_cast<uint16_t>(position + 1 == ring.end ? 0 : position + 1);
}

// The bodies of sendByteNow and transmitNext, in line in the interrupt
// service, which runs them for every byte it sends.
[[gnu::always_inline]] inline void writeTransmitter(PortRecord* port, uint8_t ch) {
  if (port->txInterruptArmed) port->txIdle = false;
  waitLineStatus(port->baseAddress, lsr::kThre);
  pc::outb(port->baseAddress + kThr, ch);
}

// Whether a watched modem line or a received XOFF holds the output; which
// one goes to txBlocked.
[[gnu::always_inline]] inline bool outputHeld(PortRecord* port) {
  if (((port->modemStatusShadow ^ port->msrExpect) & port->msrWatch) != 0) {
    port->txBlocked = tx_blocked::kByModemLine;
    return true;
  }
  if ((port->swFlowOptions & software_flow::kTransmitSide) && port->remoteStopped) {
    port->txBlocked = tx_blocked::kByXoff;
    return true;
  }
  return false;
}

[[gnu::always_inline]] inline void sendNext(PortRecord* port) {
  bool flag = pc::disableInterrupts();
  if (!outputHeld(port)) {
    pc::outb(port->baseAddress + kIer, interrupt_enable::kSending);
    port->txInterruptArmed = true;
    writeTransmitter(port, port->output.storage[port->output.readPosition]);
    port->txBlocked = tx_blocked::kNotBlocked;
    --port->outCount;
    advance(port->output, port->output.readPosition);
  }
  pc::restoreInterrupts(flag);
}

// Toggles the receive-flow lines between their go and stop levels.
void toggleFlowLines(PortRecord* port) {
  port->modemControlShadow ^= port->flowLines;
  pc::outb(port->baseAddress + kMcr, port->modemControlShadow);
}

// Received characters, as long as the chip has them waiting; fifoOn says
// whether more than one can be waiting.
void receiveCharacters(PortRecord* port, bool fifoOn) {
  uint16_t base = port->baseAddress;
  for (;;) {
    uint8_t ch = pc::inb(base + kRbr);
    bool consumed = false;
    if (port->swFlowOptions & software_flow::kTransmitSide) {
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
      if ((port->swFlowOptions & software_flow::kReceiveSide) && port->inCount >= port->swStopAt &&
          !port->xoffSent) {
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
    uint8_t lineStatus = pc::inb(base + kLsr);
    port->lineStatusShadow |= lineStatus;
    if ((lineStatus & lsr::kDr) == 0) return;
  }
}

// At a transmitter-empty interrupt whose line status showed the FIFO
// empty: as many queued characters as the FIFO holds, up to the end of the
// ring (the rest go at the next interrupt), in one block write. Flow
// control is looked at once per block, so a fall of CTS or an XOFF takes
// hold at the next block, as with any driver of the chip that fills its
// FIFO. The transmitter-empty source is enabled already: its interrupt
// brought the service here.
void sendBurst(PortRecord* port) {
  if (outputHeld(port)) return;
  Ring& ring = port->output;
  const auto count = static_cast<uint16_t>(std::min<unsigned>(
      {port->outCount, unsigned{kFifoSize}, static_cast<unsigned>(ring.end - ring.readPosition)}));
  port->txIdle = false;
  pc::outsb(port->baseAddress + kThr, ring.storage + ring.readPosition, count);
  port->txBlocked = tx_blocked::kNotBlocked;
  port->outCount = static_cast<uint16_t>(port->outCount - count);
  ring.readPosition =
      static_cast<uint16_t>(ring.readPosition + count == ring.end ? 0 : ring.readPosition + count);
}

void serviceBody(PortRecord* port) {
  uint16_t base = port->baseAddress;
  uint8_t identification = pc::inb(base + kIir);
  bool fifoOn = (identification & iir::kFifosEnabled) != 0;
  // Only a 16550A's FIFO, not the first 16550's, takes a block.
  const bool fillFifo = port->transmitBurst && (identification & iir::kFifosEnabled) == iir::kFifosEnabled;
  while ((identification & iir::kNoInterrupt) == 0) {
    switch (identification & iir::kIdBits) {
      case iir::kModemStatus:
        port->modemStatusShadow =
            static_cast<uint8_t>(pc::inb(base + kMsr) | (port->modemStatusShadow & kModemStatusKeptDeltas));
        if (port->outCount != 0) transmitNext(port);
        break;
      case iir::kThre: {
        port->txIdle = true;
        const uint8_t lineStatus = pc::inb(base + kLsr);
        port->lineStatusShadow |= lineStatus;
        if (port->outCount != 0 && port->txBlocked == tx_blocked::kNotBlocked) {
          if (fillFifo && (lineStatus & lsr::kThre))
            sendBurst(port);
          else
            sendNext(port);
        } else {
          pc::outb(base + kIer, interrupt_enable::kIdle);
          port->txInterruptArmed = false;
        }
        break;
      }
      case iir::kRda: receiveCharacters(port, fifoOn); break;
      case iir::kRls: port->lineStatusShadow |= pc::inb(base + kLsr); break;
    }
    identification = pc::inb(base + kIir);
  }
  if (port->options & option::kSecondController) pc::outb(pic::kSlaveCommand, pic::kEndOfInterrupt);
  pc::outb(pic::kMasterCommand, pic::kEndOfInterrupt);
  if (!port->plain8250) {
    // A source still pending raises a fresh interrupt edge.
    uint8_t enable = pc::inb(base + kIer);
    pc::outb(base + kIer, 0);
    pc::outb(base + kIer, enable);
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
  if ((errors & kLineStatusErrors) == 0 && port->inOverflows == 0) [[likely]]
    return status::kSuccess;
  uint16_t condition = (errors & lsr::kOe)   ? status::kOverrun
                       : (errors & lsr::kPe) ? status::kParity
                       : (errors & lsr::kFe) ? status::kFraming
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

void transmitNext(PortRecord* port) { sendNext(port); }

void sendByteNow(PortRecord* port, uint8_t ch) { writeTransmitter(port, ch); }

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
  // The byte is read before ch is written, which could alias the ring.
  const uint8_t byte = port->input.storage[port->input.readPosition];
  advance(port->input, port->input.readPosition);
  ch = byte;
  bool flag = pc::disableInterrupts();
  --port->inCount;
  uint16_t condition = takeReceiveCondition(port);
  // Held first: the lines are seldom held.
  if (port->flowLinesHeld && port->flowLines != 0 && port->inCount < port->hwResumeAt) {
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
  using namespace hardware_flow;
  if ((options & (kDtrCarriesReceiveFlow | kRtsCarriesReceiveFlow)) &&
      !thresholdsValid(port, stopAt, resumeAt)) {
    reportError(port, status::kFlowThresholds);
    return;
  }
  port->msrWatch = static_cast<uint8_t>(((options & kSendWhileDsr) ? msr::kDsr : 0) |
                                        ((options & kSendWhileCts) ? msr::kCts : 0));
  port->msrExpect = static_cast<uint8_t>(port->msrWatch & ~((options & kDsrGoLow) ? msr::kDsr : 0) &
                                         ~((options & kCtsGoLow) ? msr::kCts : 0));
  port->flowLines = static_cast<uint8_t>(((options & kDtrCarriesReceiveFlow) ? mcr::kDtr : 0) |
                                         ((options & kRtsCarriesReceiveFlow) ? mcr::kRts : 0));
  port->flowLinesNormal = static_cast<uint8_t>(port->flowLines & ~((options & kDtrGoLow) ? mcr::kDtr : 0) &
                                               ~((options & kRtsGoLow) ? mcr::kRts : 0));
  port->hwStopAt = stopAt;
  port->hwResumeAt = resumeAt;
}

uint8_t hardwareFlowState(PortRecord* port) {
  setCommStatus(status::kSuccess);
  if (port->flowLines == 0 && port->msrWatch == 0) return flow_state::kOff;
  bool held = port->flowLinesHeld;
  bool blocked = port->txBlocked == tx_blocked::kByModemLine;
  return held && blocked ? flow_state::kBothHeld
         : blocked       ? flow_state::kSendHeld
         : held          ? flow_state::kReceiveHeld
                         : flow_state::kIdle;
}

void setSoftwareFlow(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options) {
  setCommStatus(status::kSuccess);
  if (!enable) {
    port->swFlowOptions = 0;
    return;
  }
  if ((options & software_flow::kReceiveSide) && !thresholdsValid(port, stopAt, resumeAt)) {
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
  if (port->swFlowOptions == 0) return flow_state::kOff;
  bool sent = port->xoffSent;
  bool stopped = port->remoteStopped;
  return sent && stopped ? flow_state::kBothHeld
         : sent          ? flow_state::kReceiveHeld
         : stopped       ? flow_state::kSendHeld
                         : flow_state::kIdle;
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
    // What the chip holds goes too: it was received before the flush.
    resetReceiveFifo(port->baseAddress);
    port->input.readPosition = port->input.writePosition;
    port->inCount = 0;
    pc::restoreInterrupts(flag);
    if (port->flowLinesHeld) {
      port->flowLinesHeld = false;
      if (port->flowLines & mcr::kDtr)
        setModemControl(port, port->flowLinesNormal & mcr::kDtr, port->modemControlShadow & mcr::kRts);
      if (port->flowLines & mcr::kRts)
        setModemControl(port, port->modemControlShadow & mcr::kDtr, port->flowLinesNormal & mcr::kRts);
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
