// What the UART layer's set-up side (uart_layer.cpp) and its interrupt
// service (uart_service.cpp) share: register offsets, the interrupt entries
// and the operations each side calls on the other.
#pragma once

#include <cstdint>

#include "comm/port_record.h"
#include "pc/chips/cpu.h"

namespace comm::uart {

// Register offsets from a port's base address.
namespace reg {
inline constexpr uint16_t kData = 0;             // receive/transmit; divisor low under DLAB
inline constexpr uint16_t kInterruptEnable = 1;  // divisor high under DLAB
inline constexpr uint16_t kIdentification = 2;   // read; FIFO control when written
inline constexpr uint16_t kLineControl = 3;
inline constexpr uint16_t kModemControl = 4;
inline constexpr uint16_t kLineStatus = 5;
inline constexpr uint16_t kModemStatus = 6;
inline constexpr uint16_t kScratch = 7;
}  // namespace reg

inline constexpr uint8_t kLineStatusHoldingEmpty = 0x20;
inline constexpr uint8_t kLineStatusTransmitterEmpty = 0x40;
inline constexpr uint8_t kModemControlOut2 = 0x08;
// Interrupt-enable values: received data, line status and modem status;
// and the same with transmit-holding-empty while the output ring is sent.
inline constexpr uint8_t kEnableIdle = 13;
inline constexpr uint8_t kEnableSending = 15;

inline constexpr int kInterruptEntries = 8;

// Interrupt entry k (1..8): serves the port in slot k.
pc::InterruptHandler interruptEntry(uint8_t k);

// Busy-waits until the line status shows the bit.
void waitLineStatus(uint16_t base, uint8_t bit);

void saveUartRegisters(uint16_t base, UartSavedState& state);
void restoreUartRegisters(uint16_t base, const UartSavedState& state);

// Sends the next character of the output ring unless a watched modem line
// or a received XOFF holds it.
void transmitNext(PortRecord* port);
// Writes one character straight to the transmit register.
void sendByteNow(PortRecord* port, uint8_t ch);
// sendByteNow from the foreground (XON ahead of the queued output).
void sendPriorityByte(PortRecord* port, uint8_t ch);

// Table entries of the set-up side used by the service side.
void setModemControl(PortRecord* port, bool dtr, bool rts);

// Table entries of the service side.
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
