// The UART layer's interrupt service: received characters into the input
// ring, with the receive side of flow control, and the output ring to the
// transmitter, one character or a FIFO's worth at a time.
#pragma once

#include <cstdint>

#include "comm/port_record.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"

namespace comm::uart {

inline constexpr int kInterruptEntries = 8;

// Interrupt entry k (1..8): serves the port in slot k.
pc::InterruptHandler interruptEntry(uint8_t k);

// Sends the next character of the output ring unless a watched modem line
// or a received XOFF holds it.
void transmitNext(PortRecord* port);
// Writes one character straight to the transmit register.
void sendByteNow(PortRecord* port, uint8_t ch);
// sendByteNow from the foreground (XON ahead of the queued output).
void sendPriorityByte(PortRecord* port, uint8_t ch);

// Toggles the receive-flow lines between their go and stop levels: the
// service holds them as the input ring fills, a read releases them.
inline void toggleFlowLines(PortRecord* port) {
  port->modemControlShadow ^= port->flowLines;
  pc::outb(port->baseAddress + pc::uart_reg::kMcr, port->modemControlShadow);
}

}  // namespace comm::uart
