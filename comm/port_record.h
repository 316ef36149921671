// PortRecord: one open port, shared by its device layer, the port
// operations and the UART's interrupt service.
#pragma once

#include <cstdint>

#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"

namespace comm {

// Option word bits.
namespace option {
inline constexpr uint16_t kIncompleteItems = 0x0001;
inline constexpr uint16_t kKeepDelimiter = 0x0002;
inline constexpr uint16_t kPartialWrites = 0x0004;
inline constexpr uint16_t kIgnoreCase = 0x0008;
inline constexpr uint16_t kRestoreOnClose = 0x0010;
inline constexpr uint16_t kDropLinesOnClose = 0x0020;
inline constexpr uint16_t kRaiseLinesOnOpen = 0x0040;
inline constexpr uint16_t kSecondController = 0x1000;
inline constexpr uint16_t kFossilWaitingSend = 0x2000;
inline constexpr uint16_t kFossilExactFree = 0x4000;
inline constexpr uint16_t kFossilOneByteEmpty = 0x8000;
inline constexpr uint16_t kDefault = kIncompleteItems | kKeepDelimiter | kPartialWrites | kRestoreOnClose |
                                     kDropLinesOnClose | kRaiseLinesOnOpen;  // 0x0077
// What setOptions and clearOptions leave alone: the layer keeps it.
inline constexpr uint16_t kProtected = kSecondController;
}  // namespace option

// Modem-line flow control options (setHardwareFlow). A line's go level is
// high unless its "go low" bit is given.
namespace hardware_flow {
inline constexpr uint16_t kDtrCarriesReceiveFlow = 0x01;  // DTR stops the peer at hwStopAt
inline constexpr uint16_t kRtsCarriesReceiveFlow = 0x02;  // RTS likewise
inline constexpr uint16_t kSendWhileDsr = 0x04;           // send only while DSR is at its go level
inline constexpr uint16_t kSendWhileCts = 0x08;           // send only while CTS is
inline constexpr uint16_t kDtrGoLow = 0x10;
inline constexpr uint16_t kRtsGoLow = 0x20;
inline constexpr uint16_t kDsrGoLow = 0x40;
inline constexpr uint16_t kCtsGoLow = 0x80;
}  // namespace hardware_flow

// XON/XOFF options (setSoftwareFlow, kept in swFlowOptions).
namespace software_flow {
inline constexpr uint8_t kReceiveSide = 0x01;   // XOFF at swStopAt, XON below swResumeAt
inline constexpr uint8_t kTransmitSide = 0x02;  // stop on a received XOFF until XON
}  // namespace software_flow

// What hardwareFlowState and softwareFlowState report.
namespace flow_state {
inline constexpr uint8_t kOff = 0;
inline constexpr uint8_t kIdle = 1;
inline constexpr uint8_t kSendHeld = 2;     // by a modem line, or by the peer's XOFF
inline constexpr uint8_t kReceiveHeld = 3;  // the receive-flow lines dropped, or our XOFF sent
inline constexpr uint8_t kBothHeld = 4;
}  // namespace flow_state

// Why the last transmit attempt was held (txBlocked).
namespace tx_blocked {
inline constexpr uint8_t kNotBlocked = 0;
inline constexpr uint8_t kByModemLine = 1;
inline constexpr uint8_t kByXoff = 2;
}  // namespace tx_blocked

// The UART's interrupt-enable value while its port is active: received
// data, line status and modem status; with transmit-holding-empty added
// while the output ring is being sent.
namespace interrupt_enable {
inline constexpr uint8_t kIdle =
    pc::uart_reg::ier::kErbfi | pc::uart_reg::ier::kElsi | pc::uart_reg::ier::kEdssi;
inline constexpr uint8_t kSending = kIdle | pc::uart_reg::ier::kEtbei;
}  // namespace interrupt_enable

// UART registers and the interrupt vector found at open, or saved around a
// DOS shell.
struct UartSavedState {
  uint8_t interruptEnable = 0;
  uint8_t modemControl = 0;
  uint8_t lineControl = 0;
  uint8_t divisorLow = 0;
  uint8_t divisorHigh = 0;
  uint8_t fifoState = 0;
  pc::InterruptHandler vector = nullptr;
};

struct Ring {
  uint8_t* storage = nullptr;
  uint16_t writePosition = 0;
  uint16_t readPosition = 0;
  uint16_t end = 0;  // the capacity: positions wrap to 0 here
};

struct PortRecord;
using AbortCheck = bool (*)();
// A port's abort check until the program sets its own: waits never abandon.
inline bool neverAbort() { return false; }
using CloseProcedure = void (*)(PortRecord*& port);
using FillProcedure = void (*)(PortRecord* port);

// Input a device that keeps its own buffers has already handed over to the
// layer (the FOSSIL layer's block read, for the reads done in place): count
// bytes at storage + next, which the layer's input operations serve before
// any the device still holds.
struct LookAhead {
  uint8_t* storage = nullptr;
  uint16_t next = 0;
  uint16_t count = 0;
};

struct PortRecord {
  uint16_t baseAddress = 0;
  uint16_t options = option::kDefault;
  uint16_t inSize = 0;
  uint16_t inCount = 0;
  uint16_t outSize = 0;
  uint16_t outCount = 0;
  uint16_t inOverflows = 0;
  uint16_t swStopAt = 0;
  uint16_t swResumeAt = 0;
  uint16_t hwStopAt = 0;
  uint16_t hwResumeAt = 0;
  int32_t baud = 0;
  Ring input;
  Ring output;
  uint8_t portNumber = 0;
  uint8_t interruptVector = 0;
  uint8_t irq = 0;
  uint8_t interruptEnable = interrupt_enable::kIdle;
  uint8_t slotNumber = 0;
  uint8_t isrEntry = 0;
  uint8_t modemStatusShadow = 0;
  uint8_t modemControlShadow = 0;
  uint8_t lineStatusShadow = 0;
  uint8_t lineControlShadow = 0;
  uint8_t swFlowOptions = 0;  // software_flow bits
  bool remoteStopped = false;
  bool xoffSent = false;
  uint8_t xonChar = 17;
  uint8_t xoffChar = 19;
  bool txIdle = true;
  bool txInterruptArmed = false;
  bool ownBuffers = true;
  bool plain8250 = false;
  // At a transmitter-empty interrupt with a working FIFO on, fill the FIFO
  // from the output ring rather than send one character (as the sysop set
  // the port up: pc::transmitBurstConfigured).
  bool transmitBurst = false;
  uint8_t parity = 0;
  uint8_t dataBits = 8;
  uint8_t stopBits = 1;
  uint8_t txBlocked = tx_blocked::kNotBlocked;
  // Modem-status bits (CTS, DSR) that must read as msrExpect to send.
  uint8_t msrExpect = 0;
  uint8_t msrWatch = 0;
  // Modem-control bits (DTR, RTS) that carry receive flow, and their levels
  // while data may flow.
  uint8_t flowLinesNormal = 0;
  uint8_t flowLines = 0;
  bool flowLinesHeld = false;
  bool stripErrorClass = false;
  CloseProcedure closeProc = nullptr;
  // On a port without rings of its own: fills the empty look-ahead with
  // what the device holds (none where the layer keeps no look-ahead).
  FillProcedure fillLookAhead = nullptr;
  LookAhead lookAhead;
  AbortCheck abortCheck = neverAbort;  // null also means: never abandon
  UartSavedState savedState;
};

}  // namespace comm
