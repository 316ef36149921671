// The PC as the kit's serial driver programs it, beyond the UART (whose
// registers are named once, in pc/chips/uart_registers.h): the line
// settings' parity codes, the two 8259 interrupt controllers, which
// interrupt vector each IRQ line raises, and where the BIOS tells the
// machine's model.
#pragma once

#include <cstdint>

namespace comm::hw {

// The line settings' parity codes.
namespace parity {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kOdd = 1;
inline constexpr uint8_t kEven = 2;
inline constexpr uint8_t kMark = 3;
inline constexpr uint8_t kSpace = 4;
}  // namespace parity

// The two 8259 interrupt controllers: IRQ 0..7 on the master, 8..15 on the
// slave, which reaches the CPU through the master's IRQ 2.
namespace pic {
inline constexpr uint16_t kMasterCommand = 0x20;
inline constexpr uint16_t kMasterMask = 0x21;
inline constexpr uint16_t kSlaveCommand = 0xA0;
inline constexpr uint16_t kSlaveMask = 0xA1;
inline constexpr uint8_t kEndOfInterrupt = 0x20;
inline constexpr uint8_t kCascade = 0x04;  // the slave's line at the master
inline constexpr uint8_t kHighestIrq = 15;
}  // namespace pic

// The interrupt vector an IRQ line raises: 08h..0Fh for IRQ 0..7, 70h..77h
// for IRQ 8..15; and back (vectors up to 0Fh are the master's).
constexpr uint8_t vectorOfIrq(uint8_t irq) { return static_cast<uint8_t>(irq < 8 ? irq + 0x08 : irq + 0x68); }
constexpr uint8_t irqOfVector(uint8_t vector) {
  return static_cast<uint8_t>(vector <= 0x0F ? vector - 0x08 : vector - 0x68);
}

// The BIOS's machine identification: the model byte in ROM, and interrupt
// 15h function C0h, which hands back the system configuration table (model
// at offset 2, submodel at 3).
namespace bios {
inline constexpr uint16_t kModelSegment = 0xF000;
inline constexpr uint16_t kModelOffset = 0xFFFE;
inline constexpr uint8_t kModelAt = 0xFC;  // also some PS/2 models, told apart by the submodel
inline constexpr uint8_t kSystemServices = 0x15;
inline constexpr uint8_t kSystemConfiguration = 0xC0;
inline constexpr uint16_t kConfigurationModel = 2;
inline constexpr uint16_t kConfigurationSubmodel = 3;
inline constexpr uint8_t kSubmodelNotPs2 = 0x80;  // set: not a PS/2, whatever the model
inline constexpr uint8_t kLastAtSubmodel = 3;     // model FCh above it: a PS/2
}  // namespace bios

}  // namespace comm::hw
