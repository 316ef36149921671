#include "comm/uart/uart_rings.h"

#include "comm/comm_status.h"
#include "comm/hardware.h"
#include "comm/port_registry.h"
#include "comm/uart/line_settings.h"
#include "comm/uart/uart_chip.h"
#include "comm/uart/uart_service.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"

namespace comm::uart {
namespace {

using namespace hw;
using namespace pc::uart_reg;

constexpr uint8_t kLineStatusErrors = lsr::kOe | lsr::kPe | lsr::kFe;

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

}  // namespace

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
