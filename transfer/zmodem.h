// The frame layer of the ZMODEM sender: the transfer's record, the CRC
// register's use, ZDLE escaping, hex and binary headers, data subpackets,
// the cancel sequence, and the resumable reader of the receiver's headers.
// Every byte goes through the port operations on the protocol's port.
#pragma once

#include <array>
#include <cstdint>

#include "comm/tick_timer.h"
#include "transfer/protocol.h"

namespace transfer {

namespace zm {
inline constexpr uint8_t kPad = 0x2A;    // ZPAD "*": a header starts
inline constexpr uint8_t kDle = 0x18;    // ZDLE, the CAN character: escape prefix
inline constexpr uint8_t kBin = 0x41;    // ZBIN "A": binary header, CRC-16
inline constexpr uint8_t kHex = 0x42;    // ZHEX "B": hex header, always CRC-16
inline constexpr uint8_t kBin32 = 0x43;  // ZBIN32 "C": binary header, CRC-32
// Subpacket ends.
inline constexpr uint8_t kCrcE = 0x68;  // "h": end of frame, no reply (a file's last subpacket)
inline constexpr uint8_t kCrcG = 0x69;  // "i": frame goes on, no reply
inline constexpr uint8_t kCrcQ = 0x6A;  // "j": frame goes on, reply expected (never sent)
inline constexpr uint8_t kCrcW = 0x6B;  // "k": end of frame, reply expected
inline constexpr uint8_t kRub0 = 0x6C;  // "l": escaped 0x7F
inline constexpr uint8_t kRub1 = 0x6D;  // "m": escaped 0xFF
inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;
inline constexpr uint8_t kCan = 0x18;

// Whether the character after a ZDLE ends a subpacket.
constexpr bool isFrameEnd(uint8_t ch) { return ch == kCrcE || ch == kCrcG || ch == kCrcQ || ch == kCrcW; }
// The byte a character after a ZDLE stands for (not a frame end).
constexpr uint8_t unescaped(uint8_t ch) {
  if (ch == kRub0) return 0x7F;
  if (ch == kRub1) return 0xFF;
  return static_cast<uint8_t>(ch ^ 0x40);
}

// Frame types.
inline constexpr uint8_t kRqInit = 0;
inline constexpr uint8_t kRInit = 1;
inline constexpr uint8_t kAck = 3;
inline constexpr uint8_t kFile = 4;
inline constexpr uint8_t kSkip = 5;
inline constexpr uint8_t kNak = 6;
inline constexpr uint8_t kAbort = 7;
inline constexpr uint8_t kFin = 8;
inline constexpr uint8_t kRPos = 9;
inline constexpr uint8_t kData = 10;
inline constexpr uint8_t kEof = 11;
inline constexpr uint8_t kCrc = 13;
inline constexpr uint8_t kChallenge = 14;
inline constexpr uint8_t kCancelFrame = 16;  // ZCAN

// ZRINIT's capability bits in ZF0, its fourth data byte.
inline constexpr uint8_t kCanFc32 = 0x20;  // accepts CRC-32
inline constexpr uint8_t kEscCtl = 0x40;   // wants every control character escaped

// The data bytes of a header as flags: ZF0 is the fourth byte.
inline constexpr int kF0 = 3, kF1 = 2, kF2 = 1, kF3 = 0;
}  // namespace zm

namespace zmodem_status {
inline constexpr uint16_t kCancelled = 9902;
inline constexpr uint16_t kBadHeaderCrc = 19915;  // reported form; the condition is 9915
}  // namespace zmodem_status

// Where the reader of the receiver's headers is.
enum class HeaderState : uint8_t { hunting, afterPad, afterDle, binary16, binary32, hex, complete };

// What readHeader found.
enum class HeaderRead : uint8_t {
  none,      // no header complete yet: everything that had arrived is taken
  complete,  // a header, in rxFrameType and rxHeaderData
  badCrc,    // a header whose CRC did not check; reported (19915)
  frameEnd,  // a subpacket's end inside a header; reading goes on at the next call
  cancelled  // the receiver cancelled; reported (9902)
};

inline constexpr uint16_t kMaxDataLength = 1024;
inline constexpr uint16_t kWorkBufferSize = 2 * kMaxDataLength;  // every byte escaped
// ZF1 of ZFILE: the receiver takes the file if ours is newer.
inline constexpr uint8_t kManagementNewer = 5;
// After ZEOF and ZFIN the receiver closes the file and may set its time
// and run its own checks on a slow disk: 20 s before giving up on it.
inline constexpr uint16_t kFinalTimeoutTicks = 364;
// The cancel sequence: eight CANs and ten backspaces, which clear what a
// receiver that missed them may have taken as a command line.
inline constexpr char kCancelSequence[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";
// The cancel sequence's 18 bytes leave within a tick at any usual rate;
// the transfer is being abandoned, so a held line is not waited for.
inline constexpr uint16_t kCancelDrainTicks = 1;

// The sender's states, in the order a batch goes through them.
enum class SendState : uint8_t {
  start,
  awaitInit,
  nextFile,
  sendFile,
  awaitFileAnswer,
  sendData,
  buildSubpacket,
  sendSubpacket,
  awaitAck,
  sendEof,
  drain,
  awaitEofAnswer,
  sendFin,
  awaitFin,
  abandon,
  close,
  finished,
};

struct ZmodemRecord {
  ProtocolRecord* protocol = nullptr;
  bool crc32ThisFrame = false;
  bool crc32Allowed = true;
  std::array<uint8_t, 32> attention{};
  uint8_t managementOption = kManagementNewer;
  uint16_t finalTimeout = kFinalTimeoutTicks;
  uint8_t lastFrameType = 0;
  bool escapeControls = false;
  SendState state = SendState::start;
  HeaderState headerState = HeaderState::hunting;
  comm::TickTimer replyTimer;
  uint16_t escapedLength = 0;
  bool endOfFileRead = false;
  uint8_t frameEnd = zm::kCrcG;
  bool nibblePending = false;
  uint8_t hexValue = 0;
  bool zdlePending = false;
  bool ignoredChar = false;
  uint8_t hexIndex = 0;
  uint8_t binaryIndex = 0;
  bool fileStarted = false;
  uint8_t canCount = 0;
  // What the batch leaves in CommStatus, so far: 0, or why it ended.
  uint16_t outcome = 0;
  uint16_t bytesSinceWait = 0;
  bool timingOn = false;
  bool blockReduced = false;
  uint16_t goodSinceReduced = 0;
  std::array<uint8_t, kMaxDataLength> dataBuffer{};
  uint16_t dataLength = 0;
  std::array<uint8_t, kWorkBufferSize> workBuffer{};
  std::array<uint8_t, 4> rxHeaderData{};
  uint8_t rxFrameType = 0;
  std::array<uint8_t, 4> txHeaderData{};
  uint16_t receiverBufferSize = 0;
  uint8_t lastSentByte = 0;
  // The built subpacket's CRC register, kept aside until it is sent: a
  // header read or sent meanwhile uses the same register.
  uint32_t subpacketCrc = 0;
  bool subpacketCrc32 = false;
  // The last position the receiver named (ZRPOS or ZACK): it is never
  // behind it.
  int32_t confirmedPosition = 0;
  // The receiver was asked where it is after an unanswered ZEOF.
  bool positionAsked = false;
  // Failed waits for the answer to ZEOF during this file, whatever came
  // between them: a receiver that answers where it is but never takes
  // the end ends the batch.
  uint16_t eofFailures = 0;
  // Failed waits for ZACK in a row: a receiver that stopped answering ends
  // the batch instead of restarting the stream for ever.
  uint16_t ackFailures = 0;
  // Ticks of waits for the receiver's answer that ran out with nothing at
  // all from it since it last sent a byte.
  uint32_t silentTicks = 0;
  // The last step only waited (nothing arrived, nothing could be sent):
  // the sender gives the time slice away before the next.
  bool stepWaited = false;
  // The cancel sequence is queued: ending the batch must not flush it away
  // before a held line has let it go.
  bool cancelQueued = false;
};

void updateCrc(ZmodemRecord& zm, uint8_t byte);
void sendCrc(ZmodemRecord& zm);
bool crcIsGood(ZmodemRecord& zm);
// The escaped form of a byte (one or two bytes) into out; its length.
uint8_t escapeByte(ZmodemRecord& zm, uint8_t byte, uint8_t* out);
void sendEscaped(ZmodemRecord& zm, uint8_t byte);
void sendHexHeader(ZmodemRecord& zm, uint8_t type);
void sendBinaryHeader(ZmodemRecord& zm, uint8_t type);
// Escapes the data into workBuffer and starts the subpacket's CRC; at most
// kMaxDataLength bytes are taken.
void buildSubpacket(ZmodemRecord& zm, const uint8_t* data, uint16_t length);
// Sends what buildSubpacket left, ended by frameEnd and the CRC; counts
// dataLength bytes as sent.
void sendSubpacket(ZmodemRecord& zm);
void sendCancel(ZmodemRecord& zm);
// Takes what has arrived, never waiting, up to the end of a header or an
// error; a header complete is taken, and the next call hunts anew.
HeaderRead readHeader(ZmodemRecord& zm);

// A 32-bit position or count as a header's four data bytes, low first.
std::array<uint8_t, 4> headerValue(uint32_t value);
uint32_t headerValueOf(const std::array<uint8_t, 4>& data);

}  // namespace transfer
