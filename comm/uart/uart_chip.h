// The 8250-family chip at a base address: telling the types apart, its
// FIFO, and its registers saved and put back around the program's use.
#pragma once

#include <cstdint>

#include "comm/port_record.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"

namespace comm {

// UART type codes.
namespace uart {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t k8250B = 1;
inline constexpr uint8_t k16450 = 2;  // "8250A/16450"
inline constexpr uint8_t k16550 = 3;
inline constexpr uint8_t k16550A = 4;
}  // namespace uart

uint8_t detectUartType(uint16_t base, bool probe);
bool fifoEnabled(uint16_t base);
void setFifo(uint16_t base, bool enable, uint8_t triggerLevel);

}  // namespace comm

namespace comm::uart {

// The chip at base looks like an 8250-family UART.
bool uartPlausible(uint16_t base);
// Reads and drops the line status, modem status, receive and identification
// registers, so that no condition from before stays pending.
void dropPendingConditions(uint16_t base);
// The same, keeping the line and modem status in the port's shadows.
void refreshStatusShadows(PortRecord* port);
// Empties the chip's receive FIFO, when the program has it on, keeping its
// trigger level.
void resetReceiveFifo(uint16_t base);
// Busy-waits until the line status shows the bit. In line: the interrupt
// service waits so for every byte it sends.
[[gnu::always_inline]] inline void waitLineStatus(uint16_t base, uint8_t bit) {
  while ((pc::inb(base + pc::uart_reg::kLsr) & bit) == 0) {
  }
}
// The registers, and the vector of the table entry at that address.
void saveUartRegisters(uint16_t base, UartSavedState& state);
void restoreUartRegisters(uint16_t base, const UartSavedState& state);

}  // namespace comm::uart
