// The resident FOSSIL driver as the layer calls it: software interrupt 14h
// with the function in AH and the driver's port number in DX, the results
// in AX (and in a record for the driver information).
//
// The layer keeps its own names for the interface, as it does for the
// UART's registers (comm/hardware.h): it is written against the interface
// that every conformant driver offers, not against one driver.
#pragma once

#include <cstdint>

#include "pc/chips/cpu.h"

namespace comm::fossil {

inline constexpr uint8_t kInterrupt = 0x14;

namespace function {
inline constexpr uint8_t kSetLine = 0x00;
inline constexpr uint8_t kTransmitWaiting = 0x01;
inline constexpr uint8_t kReceiveWaiting = 0x02;
inline constexpr uint8_t kStatus = 0x03;
inline constexpr uint8_t kInitialise = 0x04;
inline constexpr uint8_t kDtr = 0x06;
inline constexpr uint8_t kPurgeOutput = 0x09;
inline constexpr uint8_t kPurgeInput = 0x0A;
inline constexpr uint8_t kTransmit = 0x0B;
inline constexpr uint8_t kPeek = 0x0C;
inline constexpr uint8_t kFlowControl = 0x0F;
inline constexpr uint8_t kInformation = 0x1B;
}  // namespace function

// Initialise answers with it in AX when a driver serves the port.
inline constexpr uint16_t kSignature = 0x1954;

// The line status in AH.
namespace line_status {
inline constexpr uint8_t kDataWaiting = 0x01;
inline constexpr uint8_t kRoomToSend = 0x20;
inline constexpr uint8_t kReceiveFailed = 0x07;  // all three set after receive: no character
inline constexpr uint8_t kNothingToPeek = 0xFF;
}  // namespace line_status

// Flow control (0Fh, AL).
namespace flow {
inline constexpr uint8_t kObeyXonXoff = 0x01;
inline constexpr uint8_t kCtsRts = 0x02;
inline constexpr uint8_t kSendXonXoff = 0x08;
}  // namespace flow

// Calls the driver's function for the port with AL; BX and the rest 0.
pc::Registers callDriver(uint8_t function, uint16_t port, uint8_t al = 0);

// What the layer reads of the driver information record.
struct DriverInformation {
  uint16_t inputSize = 0, inputFree = 0, outputSize = 0, outputFree = 0;
  uint8_t rate = 0;  // bits 5..7: the rate code
};
// Asks for the record (21 bytes, the buffer first filled with FFh: what the
// driver does not fill reads as FFh).
DriverInformation driverInformation(uint16_t port);

}  // namespace comm::fossil
