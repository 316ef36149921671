// The UART device layer: 8250-family chips programmed through their I/O
// ports, with the layer's own interrupt service, rings and flow control.
#pragma once

#include <cstdint>

#include "comm/port_registry.h"

namespace comm {

// UART type codes.
namespace uart {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t k8250B = 1;
inline constexpr uint8_t k16450 = 2;   // "8250A/16450"
inline constexpr uint8_t k16550 = 3;
inline constexpr uint8_t k16550A = 4;
}  // namespace uart

uint8_t detectUartType(uint16_t base, bool probe);
bool fifoEnabled(uint16_t base);
void setFifo(uint16_t base, bool enable, uint8_t triggerLevel);
bool isPs2Machine();

// The layer's table (installed by initUartLayer, and again by the port
// start-up when the host names the UART driver).
const DeviceLayer& uartLayer();
// Address tables: base, IRQ and vector of COM1..COM8 (0-based).
uint16_t portBaseAddress(uint8_t portNumber);
uint8_t portIrq(uint8_t portNumber);
uint8_t portVector(uint8_t portNumber);
uint8_t& ps2PortMode();

// Layer start-up: installs the table, resets the address tables, the
// interrupt entries' in-use flags and ps2PortMode, and chains the layer's
// exit procedure.
void initUartLayer();

}  // namespace comm
