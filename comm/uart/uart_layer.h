// The UART device layer (comm/uart/): drives 8250-family chips (8250,
// 16450, 16550, 16550A) directly through their I/O ports and the 8259
// interrupt controllers, with its own interrupt service, rings and flow
// control, as a DOS program that owns its serial port does. Its parts:
// the address tables and the PS/2 rule (port_resources.h), the chip's
// detection, FIFO and saved registers (uart_chip.h), the line settings
// (line_settings.h), the interrupt service (uart_service.h), the rings'
// foreground side (uart_rings.h), flow control (uart_flow_control.h), and
// here the table with opening, closing and activation.
#pragma once

#include <cstdint>

#include "comm/port_registry.h"

namespace comm {

// The layer's table (installed by initUartLayer, and again by the port
// start-up when the host names the UART driver).
const DeviceLayer& uartLayer();

// Layer start-up: installs the table, resets the address tables, the
// interrupt entries' in-use flags and ps2PortMode, and chains the layer's
// exit procedure.
void initUartLayer();

}  // namespace comm
