// The resident FOSSIL driver as the layer calls it: software interrupt 14h
// with the function in AH and the driver's port number in DX, the results
// in AX (and in a record for the driver information). The interface's
// numbers and bits are those every conformant driver serves, named once in
// pc/drivers/fossil_interface.h for the machine's driver and for this layer.
#pragma once

#include <cstdint>

#include "pc/chips/cpu.h"
#include "pc/drivers/fossil_interface.h"

namespace comm::fossil {

// The interface's names, as every conformant driver serves it.
using pc::fossil::kInterrupt;
using pc::fossil::kNoCharacterStatus;
using pc::fossil::kReceiveFailedBits;
using pc::fossil::kSignature;
namespace flow = pc::fossil::flow;
namespace function = pc::fossil::function;
namespace line_status = pc::fossil::line_status;

// Calls the driver's function for the port with AL; BX and the rest 0.
pc::Registers callDriver(uint8_t function, uint16_t port, uint8_t al = 0);

// Hands the driver count bytes for the port's output buffer (19h), as many
// as it has room for; the count it took.
uint16_t writeToDriver(uint16_t port, const uint8_t* bytes, uint16_t count);

// Takes up to count bytes from the driver's input buffer for the port (18h,
// without waiting) into bytes; the count it gave, 0 when it held none.
uint16_t readFromDriver(uint16_t port, uint8_t* bytes, uint16_t count);

// What the layer reads of the driver information record.
struct DriverInformation {
  uint16_t inputSize = 0, inputFree = 0, outputSize = 0, outputFree = 0;
  uint8_t rate = 0;  // bits 5..7: the rate code
};
// Asks for the record (21 bytes, the buffer first filled with FFh: what the
// driver does not fill reads as FFh).
DriverInformation driverInformation(uint16_t port);

}  // namespace comm::fossil
