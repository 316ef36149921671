// The UART layer's interrupt service and its foreground side: the input and
// output rings, and RTS/CTS-style and XON/XOFF flow control both ways.
#pragma once

#include <cstdint>

#include "comm/port_record.h"
#include "pc/chips/cpu.h"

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

// The layer's table entries for reading, writing and flow control.
void getChar(PortRecord* port, uint8_t& ch);
void peekChar(PortRecord* port, uint8_t& ch, uint16_t index);
void putChar(PortRecord* port, uint8_t ch);
void startTransmitter(PortRecord* port);
bool charReady(PortRecord* port);
bool transmitReady(PortRecord* port);
void setHardwareFlow(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options);
uint8_t hardwareFlowState(PortRecord* port);
void setSoftwareFlow(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options);
uint8_t softwareFlowState(PortRecord* port);
void setFlowChars(PortRecord* port, uint8_t xon, uint8_t xoff, bool release);
void bufferStatus(PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed);
void flushBuffers(PortRecord* port, bool input, bool output);

}  // namespace comm::uart
