// PortRecord: one open port, shared by its device layer, the port
// operations and the UART's interrupt service.
#pragma once

#include <cstdint>

#include "pc/chips/cpu.h"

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
inline constexpr uint16_t kDefault = 0x0077;
inline constexpr uint16_t kProtected = 0x1000;
}  // namespace option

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
  uint8_t interruptEnable = 13;
  uint8_t slotNumber = 0;
  uint8_t isrEntry = 0;
  uint8_t modemStatusShadow = 0;
  uint8_t modemControlShadow = 0;
  uint8_t lineStatusShadow = 0;
  uint8_t lineControlShadow = 0;
  uint8_t swFlowOptions = 0;
  bool remoteStopped = false;
  bool xoffSent = false;
  uint8_t xonChar = 17;
  uint8_t xoffChar = 19;
  bool txIdle = true;
  bool txInterruptArmed = false;
  bool ownBuffers = true;
  bool plain8250 = false;
  uint8_t parity = 0;
  uint8_t dataBits = 8;
  uint8_t stopBits = 1;
  uint8_t txBlocked = 0;
  uint8_t msrExpect = 0;
  uint8_t msrWatch = 0;
  uint8_t flowLinesNormal = 0;
  uint8_t flowLines = 0;
  bool flowLinesHeld = false;
  bool stripErrorClass = false;
  CloseProcedure closeProc = nullptr;
  AbortCheck abortCheck = neverAbort;  // null also means: never abandon
  UartSavedState savedState;
};

}  // namespace comm
