#include "comm/uart/uart_service.h"

#include <algorithm>
#include <array>

#include "comm/hardware.h"
#include "comm/port_registry.h"
#include "comm/uart/uart_chip.h"
#include "comm/uart/uart_rings.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"

namespace comm::uart {
namespace {

using namespace hw;
using namespace pc::uart_reg;

// Change bits of CTS, DSR and DCD: they stay set until a reader clears them.
constexpr uint8_t kModemStatusKeptDeltas = msr::kDcts | msr::kDdsr | msr::kDdcd;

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

// An interrupt brings no argument to say which port it is for, so each entry number gets a handler
// of its own. With an empty slot the handler does nothing.
template <uint8_t k>
void entry(pc::Registers&) {
  PortRecord* port = portSlots()[k];
  if (port != nullptr) serviceBody(port);
}

constexpr std::array<pc::InterruptHandler, kInterruptEntries + 1> kEntries{
    nullptr, entry<1>, entry<2>, entry<3>, entry<4>, entry<5>, entry<6>, entry<7>, entry<8>,
};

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

}  // namespace comm::uart
