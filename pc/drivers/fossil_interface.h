// The FOSSIL interface on software interrupt 14h, as the driver serves it:
// AH selects the function, DX the driver's port (0 for COM1), and the
// results come back in AX (and BX for initialise, and in the caller's
// buffer at ES:DI for the block and information functions).
#pragma once

#include <cstdint>

namespace pc::fossil {

inline constexpr uint8_t kInterrupt = 0x14;

// Functions (AH).
namespace function {
inline constexpr uint8_t kSetLine = 0x00;          // AL line parameters -> AX status
inline constexpr uint8_t kTransmitWaiting = 0x01;  // AL character -> AX status
inline constexpr uint8_t kReceiveWaiting = 0x02;   // -> AL character, AH line status
inline constexpr uint8_t kStatus = 0x03;           // -> AX status
inline constexpr uint8_t kInitialise = 0x04;       // -> AX signature, BX version
inline constexpr uint8_t kDeinitialise = 0x05;
inline constexpr uint8_t kDtr = 0x06;  // AL 1 raise, 0 lower
inline constexpr uint8_t kPurgeOutput = 0x09;
inline constexpr uint8_t kPurgeInput = 0x0A;
inline constexpr uint8_t kTransmit = 0x0B;     // AL character -> AX 1 taken, 0 no room
inline constexpr uint8_t kPeek = 0x0C;         // -> AL next character, AH line status; FFFFh none
inline constexpr uint8_t kFlowControl = 0x0F;  // AL flow bits
inline constexpr uint8_t kReadBlock = 0x18;    // CX most, ES:DI buffer -> AX bytes read
inline constexpr uint8_t kWriteBlock = 0x19;   // CX count, ES:DI bytes -> AX bytes taken
inline constexpr uint8_t kInformation = 0x1B;  // CX most, ES:DI buffer -> AX bytes copied
}  // namespace function

// Initialise's answer: the signature in AX, and in BX the revision of the
// interface the driver conforms to (BH) and its highest function (BL).
inline constexpr uint16_t kSignature = 0x1954;
inline constexpr uint8_t kRevision = 5;
inline constexpr uint8_t kHighestFunction = function::kInformation;

// Status, AH: the line.
namespace line_status {
inline constexpr uint8_t kInputWaiting = 0x01;
inline constexpr uint8_t kRoomToSend = 0x20;
inline constexpr uint8_t kOutputEmpty = 0x40;
inline constexpr uint8_t kTimedOut = 0x80;  // a waiting function that could not be served
}  // namespace line_status

// Status, AL: the modem's lines.
namespace modem_status {
inline constexpr uint8_t kAlwaysSet = 0x08;
inline constexpr uint8_t kCts = 0x10;
inline constexpr uint8_t kDsr = 0x20;
inline constexpr uint8_t kRing = 0x40;
inline constexpr uint8_t kCarrier = 0x80;
}  // namespace modem_status

// What a receive with wait gives when no character can come (AH FFh also
// tells callers that test its time-out bit or its three low bits) and what
// peek gives when nothing is waiting.
inline constexpr uint16_t kNoCharacter = 0xFFFF;
// How a caller tells it: AH FFh after a peek; after a receive, AH's three
// low bits all set.
inline constexpr uint8_t kNoCharacterStatus = kNoCharacter >> 8;
inline constexpr uint8_t kReceiveFailedBits = 0x07;

// Flow control (0Fh, AL); the high nibble is ignored.
namespace flow {
inline constexpr uint8_t kObeyXonXoff = 0x01;  // stop sending on the remote's XOFF, until XON
inline constexpr uint8_t kCtsRts = 0x02;       // send only while CTS is up; drop RTS to hold the remote
inline constexpr uint8_t kSendXonXoff = 0x08;  // send XOFF to hold the remote, XON to release it
inline constexpr uint8_t kBits = kObeyXonXoff | kCtsRts | kSendXonXoff;
}  // namespace flow
inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;

// Line parameters (00h AL, and the rate byte of the information record):
// bits 0..1 data bits - 5, bit 2 two stop bits, bits 3..4 parity (01 odd,
// 11 even, else none), bits 5..7 the rate code.
namespace line_parameters {
inline constexpr uint8_t kDataBits = 0x03;
inline constexpr uint8_t kTwoStopBits = 0x04;
inline constexpr uint8_t kParityShift = 3;
inline constexpr uint8_t kParityOdd = 1;
inline constexpr uint8_t kParityEven = 3;
inline constexpr uint8_t kRateShift = 5;
}  // namespace line_parameters
// The rate of each code: 300 .. 9600 for 2..7, then 19200 and 38400 for 0 and 1.
inline constexpr uint32_t kRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

// The driver information record (1Bh): its own size first.
namespace information {
inline constexpr uint16_t kSize = 0;            // word: the record's size
inline constexpr uint16_t kRevision = 2;        // byte: the interface's revision
inline constexpr uint16_t kDriverRevision = 3;  // byte
inline constexpr uint16_t kIdentification = 4;  // far pointer (offset, segment) to an ASCIIZ name
inline constexpr uint16_t kInputSize = 8;       // words: the buffers' sizes and free places
inline constexpr uint16_t kInputFree = 10;
inline constexpr uint16_t kOutputSize = 12;
inline constexpr uint16_t kOutputFree = 14;
inline constexpr uint16_t kScreenWidth = 16;  // bytes
inline constexpr uint16_t kScreenHeight = 17;
inline constexpr uint16_t kRate = 18;  // byte: the line parameters in force
inline constexpr uint16_t kLength = 19;
}  // namespace information

}  // namespace pc::fossil
