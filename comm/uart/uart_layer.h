// The UART device layer: 8250-family chips programmed through their I/O
// ports, with the layer's own interrupt service, rings and flow control.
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
