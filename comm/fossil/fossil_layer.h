// The FOSSIL device layer (comm/fossil/): drives the caller's port through
// a resident FOSSIL driver on software interrupt 14h, which owns the chip,
// its interrupts and the buffers. The layer keeps only the port's record,
// its option word and status shadows; it has no rings of its own, so the
// port operations take their character-by-character paths on its ports,
// but for a block sent, which goes to the driver's block write, and for
// input read in place, which the driver's block read hands over into a
// look-ahead the layer keeps for the port. Every input operation of the
// layer serves that look-ahead before the driver's buffer.
// Its parts: the driver's calls (driver_calls.h), the line parameter byte
// (line_parameters.h), and here the table with opening and closing.
#pragma once

#include "comm/port_registry.h"

namespace comm {

// The layer's table: every entry but 11 (starting the transmitter, which
// only ports with rings of their own use).
const DeviceLayer& fossilLayer();

// Layer start-up: installs the table.
void initFossilLayer();

}  // namespace comm
