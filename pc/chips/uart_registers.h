// The 8250-family UART's registers and their bits, under the names of the
// chips' data sheets: one set of names for the chip's model, for the
// serial driver that programs it and for the tests that read it.
#pragma once

#include <cstdint>

namespace pc::uart_reg {

// Offsets from the chip's base address. DLL and DLM take the place of
// RBR/THR and IER while LCR's DLAB is set; FCR is written where IIR reads.
inline constexpr uint8_t kRbr = 0;  // receiver buffer (read)
inline constexpr uint8_t kThr = 0;  // transmitter holding (write)
inline constexpr uint8_t kDll = 0;  // divisor latch, low byte
inline constexpr uint8_t kIer = 1;  // interrupt enable
inline constexpr uint8_t kDlm = 1;  // divisor latch, high byte
inline constexpr uint8_t kIir = 2;  // interrupt identification (read)
inline constexpr uint8_t kFcr = 2;  // FIFO control (write)
inline constexpr uint8_t kLcr = 3;  // line control
inline constexpr uint8_t kMcr = 4;  // modem control
inline constexpr uint8_t kLsr = 5;  // line status
inline constexpr uint8_t kMsr = 6;  // modem status
inline constexpr uint8_t kScr = 7;  // scratch
inline constexpr uint8_t kCount = 8;

// Bytes each of a 16550A's receive and transmit FIFOs holds.
inline constexpr uint8_t kFifoSize = 16;

// The baud rate of divisor 1: the chip's 1.8432 MHz clock over 16.
inline constexpr int32_t kDivisorBase = 115200;

// IER: the sources that may raise the chip's interrupt.
namespace ier {
inline constexpr uint8_t kErbfi = 0x01;  // received data (and the character time-out)
inline constexpr uint8_t kEtbei = 0x02;  // THR empty
inline constexpr uint8_t kElsi = 0x04;   // receiver line status
inline constexpr uint8_t kEdssi = 0x08;  // modem status
inline constexpr uint8_t kSources = 0x0F;
inline constexpr uint8_t kUnused = 0xF0;  // read 0 on every chip of the family
}  // namespace ier

// IIR: the highest pending enabled source, and whether the FIFOs are on.
namespace iir {
inline constexpr uint8_t kNoInterrupt = 0x01;  // bit 0 is set while nothing is pending
inline constexpr uint8_t kIdBits = 0x06;       // the source, bits 1..2
inline constexpr uint8_t kTimeoutBit = 0x08;   // with kRda: the character time-out
inline constexpr uint8_t kModemStatus = 0x00;
inline constexpr uint8_t kThre = 0x02;
inline constexpr uint8_t kRda = 0x04;  // received data at the trigger level
inline constexpr uint8_t kRls = 0x06;  // receiver line status
inline constexpr uint8_t kCti = kRda | kTimeoutBit;
inline constexpr uint8_t kUnused = 0x30;        // read 0 on every chip of the family
inline constexpr uint8_t kFifosEnabled = 0xC0;  // both set while a working FIFO is on
inline constexpr uint8_t kFifoUnusable = 0x80;  // alone: the first 16550's FIFO, which fails
inline constexpr uint8_t kFifoShift = 6;        // bits 6..7 as a number: 0, 2 or 3
}  // namespace iir

// FCR.
namespace fcr {
inline constexpr uint8_t kOff = 0x00;
inline constexpr uint8_t kEnable = 0x01;
inline constexpr uint8_t kRxReset = 0x02;  // empties the receive FIFO
inline constexpr uint8_t kTxReset = 0x04;  // empties the transmit FIFO
// Receive trigger levels, with kEnable; bits 6..7 as a number index 1, 4, 8, 14.
inline constexpr uint8_t kTrigger1 = 0x00;
inline constexpr uint8_t kTrigger4 = 0x40;
inline constexpr uint8_t kTrigger8 = 0x80;
inline constexpr uint8_t kTrigger14 = 0xC0;
inline constexpr uint8_t kTriggerShift = 6;
}  // namespace fcr

// LCR.
namespace lcr {
inline constexpr uint8_t kWls = 0x03;  // word length select: data bits - 5
inline constexpr uint8_t kStb = 0x04;  // two stop bits
inline constexpr uint8_t kPen = 0x08;  // parity enable
inline constexpr uint8_t kEps = 0x10;  // even parity select
inline constexpr uint8_t kStickParity = 0x20;
inline constexpr uint8_t kParityBits = kPen | kEps | kStickParity;
inline constexpr uint8_t kFramingBits = kWls | kStb | kParityBits;
inline constexpr uint8_t kSetBreak = 0x40;
inline constexpr uint8_t kDlab = 0x80;  // divisor latch access: +0 and +1 are the divisor
// Each parity's bits.
inline constexpr uint8_t kParityNone = 0x00;
inline constexpr uint8_t kParityOdd = kPen;
inline constexpr uint8_t kParityEven = kPen | kEps;
inline constexpr uint8_t kParityMark = kPen | kStickParity;
inline constexpr uint8_t kParitySpace = kPen | kEps | kStickParity;
}  // namespace lcr

// MCR.
namespace mcr {
inline constexpr uint8_t kDtr = 0x01;
inline constexpr uint8_t kRts = 0x02;
inline constexpr uint8_t kOut1 = 0x04;
inline constexpr uint8_t kOut2 = 0x08;  // gates the chip's interrupt onto the bus
inline constexpr uint8_t kLoop = 0x10;
inline constexpr uint8_t kUsed = 0x1F;
inline constexpr uint8_t kUnused = 0xE0;  // read 0 on every chip of the family
}  // namespace mcr

// LSR.
namespace lsr {
inline constexpr uint8_t kDr = 0x01;                       // data ready
inline constexpr uint8_t kOe = 0x02;                       // overrun error
inline constexpr uint8_t kPe = 0x04;                       // parity error
inline constexpr uint8_t kFe = 0x08;                       // framing error
inline constexpr uint8_t kBi = 0x10;                       // break interrupt
inline constexpr uint8_t kErrors = kOe | kPe | kFe | kBi;  // cleared by the read that shows them
inline constexpr uint8_t kThre = 0x20;                     // THR takes a byte
inline constexpr uint8_t kTemt = 0x40;                     // and the last one has left
}  // namespace lsr

// MSR: the change bits, then the lines' levels.
namespace msr {
inline constexpr uint8_t kDcts = 0x01;
inline constexpr uint8_t kDdsr = 0x02;
inline constexpr uint8_t kTeri = 0x04;  // RI's trailing edge
inline constexpr uint8_t kDdcd = 0x08;
inline constexpr uint8_t kDeltas = kDcts | kDdsr | kTeri | kDdcd;  // cleared by the read that shows them
inline constexpr uint8_t kCts = 0x10;
inline constexpr uint8_t kDsr = 0x20;
inline constexpr uint8_t kRi = 0x40;
inline constexpr uint8_t kDcd = 0x80;
inline constexpr uint8_t kLines = kCts | kDsr | kRi | kDcd;
}  // namespace msr

}  // namespace pc::uart_reg
