// The register offsets and bits that the UART layer's files share.
#pragma once

#include <cstdint>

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

}  // namespace comm::uart
