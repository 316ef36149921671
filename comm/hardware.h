// The PC hardware as the kit programs it: the 8250-family UART's registers
// and bits, the two 8259 interrupt controllers, which interrupt vector each
// IRQ line raises, and where the BIOS tells the machine's model.
//
// The kit keeps its own copy of these on purpose. It is written as a driver
// for the PC is, from the chips' documented registers, and a driver never
// includes the machine it runs on: pc/chips/ names the same bits for its
// models, and neither side may lean on the other's names.
#pragma once

#include <cstdint>

namespace comm::hw {

// UART registers, as offsets from the port's base address.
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

// Interrupt-enable register: the sources that raise the chip's interrupt.
namespace ier {
inline constexpr uint8_t kReceivedData = 0x01;
inline constexpr uint8_t kTransmitEmpty = 0x02;
inline constexpr uint8_t kLineStatus = 0x04;
inline constexpr uint8_t kModemStatus = 0x08;
inline constexpr uint8_t kUnused = 0xF0;  // read 0 on every 8250-family chip
}  // namespace ier

// Interrupt identification register: the highest pending source.
namespace iir {
inline constexpr uint8_t kNothingPending = 0x01;
inline constexpr uint8_t kSourceBits = 0x06;
inline constexpr uint8_t kSourceModemStatus = 0x00;
inline constexpr uint8_t kSourceTransmitEmpty = 0x02;
inline constexpr uint8_t kSourceReceivedData = 0x04;
inline constexpr uint8_t kSourceLineStatus = 0x06;
inline constexpr uint8_t kUnused = 0x30;    // read 0 on every 8250-family chip
inline constexpr uint8_t kFifoBits = 0xC0;  // both set while a working FIFO is on
}  // namespace iir

// FIFO control register (written at the identification register's offset).
namespace fcr {
inline constexpr uint8_t kOff = 0x00;
inline constexpr uint8_t kEnable = 0x01;
inline constexpr uint8_t kResetReceive = 0x02;  // empties the receive FIFO
// Receive trigger levels, with kEnable.
inline constexpr uint8_t kTrigger1 = 0x00;
inline constexpr uint8_t kTrigger4 = 0x40;
inline constexpr uint8_t kTrigger8 = 0x80;
inline constexpr uint8_t kTrigger14 = 0xC0;
}  // namespace fcr

// Line control register.
namespace lcr {
inline constexpr uint8_t kWordLength = 0x03;  // data bits - 5
inline constexpr uint8_t kTwoStopBits = 0x04;
inline constexpr uint8_t kParity = 0x38;
inline constexpr uint8_t kBreak = 0x40;
inline constexpr uint8_t kDivisorLatch = 0x80;  // DLAB: +0 and +1 are the divisor
}  // namespace lcr

// The line settings' parity codes, and the line-control bits of each.
namespace parity {
inline constexpr uint8_t kNone = 0;
inline constexpr uint8_t kOdd = 1;
inline constexpr uint8_t kEven = 2;
inline constexpr uint8_t kMark = 3;
inline constexpr uint8_t kSpace = 4;
}  // namespace parity
inline constexpr uint8_t kParityLineControl[parity::kSpace + 1] = {0x00, 0x08, 0x18, 0x28, 0x38};

// Modem control register.
namespace mcr {
inline constexpr uint8_t kDtr = 0x01;
inline constexpr uint8_t kRts = 0x02;
inline constexpr uint8_t kOut2 = 0x08;    // gates the chip's interrupt onto the bus
inline constexpr uint8_t kUnused = 0xE0;  // read 0 on every 8250-family chip
}  // namespace mcr

// Line status register.
namespace lsr {
inline constexpr uint8_t kDataReady = 0x01;
inline constexpr uint8_t kOverrun = 0x02;
inline constexpr uint8_t kParity = 0x04;
inline constexpr uint8_t kFraming = 0x08;
inline constexpr uint8_t kHoldingEmpty = 0x20;      // the transmit register takes a byte
inline constexpr uint8_t kTransmitterEmpty = 0x40;  // and the last one has left
}  // namespace lsr

// Modem status register: the change bits, then the lines' levels.
namespace msr {
inline constexpr uint8_t kDeltaCts = 0x01;
inline constexpr uint8_t kDeltaDsr = 0x02;
inline constexpr uint8_t kDeltaDcd = 0x08;
inline constexpr uint8_t kCts = 0x10;
inline constexpr uint8_t kDsr = 0x20;
inline constexpr uint8_t kDcd = 0x80;
}  // namespace msr

// The baud rate of divisor 1 (the chip's 1.8432 MHz clock over 16).
inline constexpr int32_t kDivisorBase = 115200;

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
