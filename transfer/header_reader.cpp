// The reader of the receiver's headers. It takes only what has arrived and
// keeps its place in the record, so that a header may come in across many
// steps of the sender; the sender owns the time-outs.
#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "transfer/zmodem.h"

namespace transfer {

namespace {

// Five CANs in a row are the receiver's cancel; fewer may be a ZDLE and
// line noise.
constexpr uint8_t kCancelCount = 5;

enum HeaderState : uint8_t {
  kHunting = 0,
  kAfterPad = 1,
  kAfterDle = 2,
  kBinary16 = 3,
  kBinary32 = 4,
  kHexHeader = 5,
  kComplete = 6,
};

bool waiting(ZmodemRecord& zm) { return comm::deviceLayer().charReady(zm.protocol->port); }

uint8_t take(ZmodemRecord& zm) {
  uint8_t ch;
  comm::deviceLayer().getChar(zm.protocol->port, ch);
  return ch;
}

void cancelled(ZmodemRecord& zm) { comm::reportError(zm.protocol->port, zmodem_status::kCancelled); }

// Counts a character towards the receiver's cancel, as the hunt does.
void countCancel(ZmodemRecord& zm, uint8_t ch) {
  if (ch != zm::kCan) {
    zm.canCount = 0;
    return;
  }
  if (++zm.canCount >= kCancelCount) cancelled(zm);
}

uint8_t huntByte(ZmodemRecord& zm) {
  uint8_t ch = take(zm);
  while ((ch == zm::kXon || ch == zm::kXoff) && comm::getCommStatus() == comm::status::kSuccess) {
    if (!waiting(zm)) {
      comm::setCommStatus(comm::status::kNothingWaiting);
      break;
    }
    ch = take(zm);
  }
  ch &= 0x7F;
  countCancel(zm, ch);
  return ch;
}

// The header byte just completed: type, four data bytes, then the CRC,
// checked with its last byte.
void acceptHeaderByte(ZmodemRecord& zm, uint8_t index, uint8_t byte, uint8_t crcEnd) {
  updateCrc(zm, byte);
  if (index == 0) {
    zm.rxFrameType = byte;
  } else if (index <= 4) {
    zm.rxHeaderData[index - 1] = byte;
  } else if (index == crcEnd) {
    if (crcIsGood(zm)) {
      zm.headerState = kComplete;
    } else {
      comm::reportError(zm.protocol->port, zmodem_status::kBadHeaderCrc);
      ++zm.protocol->totalErrors;
      zm.headerState = kHunting;
    }
  }
}

uint8_t hexDigitValue(uint8_t ch) {
  if (ch >= '0' && ch <= '9') return static_cast<uint8_t>(ch - '0');
  if (ch >= 'a' && ch <= 'f') return static_cast<uint8_t>(ch - 'a' + 10);
  return 0;  // upper case too: the sender's own digits are lower case
}

// One digit read, or false when the receiver cancelled.
bool hexDigit(ZmodemRecord& zm, uint8_t& value) {
  uint8_t ch = take(zm);
  countCancel(zm, ch);
  value = hexDigitValue(ch);
  return comm::getCommStatus() != zmodem_status::kCancelled;
}

void readHexByte(ZmodemRecord& zm) {
  uint8_t digit;
  if (!zm.nibblePending) {
    if (!waiting(zm) || !hexDigit(zm, digit)) return;
    zm.hexValue = static_cast<uint8_t>(digit << 4);
    zm.nibblePending = true;
  }
  if (!waiting(zm) || !hexDigit(zm, digit)) return;
  zm.nibblePending = false;
  uint8_t byte = static_cast<uint8_t>(zm.hexValue | digit);
  if (zm.hexIndex == 0) zm.protocol->crc = 0;
  zm.crc32ThisFrame = false;
  acceptHeaderByte(zm, zm.hexIndex, byte, 6);
  ++zm.hexIndex;
}

uint8_t escapedByte(ZmodemRecord& zm) {
  zm.ignoredChar = false;
  if (!zm.zdlePending) {
    uint8_t ch = take(zm);
    switch (ch) {
      case zm::kXon:
      case zm::kXoff:
      case zm::kXon | 0x80:
      case zm::kXoff | 0x80: zm.ignoredChar = true; return 0;
      case zm::kCan:
        if (++zm.canCount > kCancelCount) {
          cancelled(zm);
          return 0;
        }
        break;  // the escaped character follows
      default: zm.canCount = 0; return ch;
    }
    if (!waiting(zm)) {
      zm.zdlePending = true;
      return 0;
    }
  }
  zm.zdlePending = false;
  uint8_t ch = take(zm);
  if (ch == zm::kCan) {
    if (++zm.canCount == kCancelCount) cancelled(zm);
    return zm::kCan;
  }
  zm.canCount = 0;
  switch (ch) {
    case zm::kCrcE: comm::setCommStatus(zmodem_status::kEndCrcE); return ch;
    case zm::kCrcW: comm::setCommStatus(zmodem_status::kEndCrcW); return ch;
    case zm::kCrcQ: comm::setCommStatus(zmodem_status::kEndCrcQ); return ch;
    case zm::kCrcG: comm::setCommStatus(zmodem_status::kEndCrcG); return ch;
    case zm::kRub0: return 0x7F;
    case zm::kRub1: return 0xFF;
    default: return static_cast<uint8_t>(ch ^ 0x40);
  }
}

void readBinaryByte(ZmodemRecord& zm) {
  if (!waiting(zm)) return;
  uint8_t byte = escapedByte(zm);
  if (zm.zdlePending || zm.ignoredChar || comm::getCommStatus() == zmodem_status::kCancelled) return;
  bool crc32 = zm.headerState == kBinary32;
  if (zm.binaryIndex == 0) {
    zm.crc32ThisFrame = crc32;
    zm.protocol->crc = crc32 ? 0xFFFFFFFF : 0;
  }
  acceptHeaderByte(zm, zm.binaryIndex, byte, crc32 ? 8 : 6);
  ++zm.binaryIndex;
}

void startBinary(ZmodemRecord& zm, bool crc32) {
  zm.crc32ThisFrame = crc32;
  zm.binaryIndex = 0;
  zm.zdlePending = false;
  zm.headerState = crc32 ? kBinary32 : kBinary16;
  readBinaryByte(zm);
}

}  // namespace

void readHeader(ZmodemRecord& zm) {
  comm::setCommStatus(zmodem_status::kNoHeaderYet);
  while (waiting(zm)) {
    uint8_t ch = 0;
    if (zm.headerState <= kAfterDle) {
      ch = huntByte(zm);
      if (comm::getCommStatus() == zmodem_status::kCancelled) return;
    }
    comm::setCommStatus(zmodem_status::kNoHeaderYet);
    switch (zm.headerState) {
      case kHunting: zm.headerState = ch == zm::kPad ? kAfterPad : kHunting; break;
      case kAfterPad:
        zm.headerState = ch == zm::kPad ? kAfterPad : ch == zm::kDle ? kAfterDle : kHunting;
        break;
      case kAfterDle:
        if (ch == zm::kBin || ch == zm::kBin32) {
          startBinary(zm, ch == zm::kBin32);
        } else if (ch == zm::kHex) {
          zm.hexIndex = 0;
          zm.nibblePending = false;
          zm.headerState = kHexHeader;
          readHexByte(zm);
        } else {
          zm.headerState = kHunting;
        }
        break;
      case kBinary16:
      case kBinary32: readBinaryByte(zm); break;
      case kHexHeader: readHexByte(zm); break;
      default: break;
    }
    if (zm.headerState == kComplete) {
      comm::setCommStatus(zmodem_status::kHeaderComplete);
      zm.lastFrameType = zm.rxFrameType;
      return;
    }
    uint16_t status = comm::getCommStatus();
    if (status != comm::status::kSuccess && status != zmodem_status::kNoHeaderYet) return;
  }
  // The last character read left its own success behind: no header yet.
  if (comm::getCommStatus() == comm::status::kSuccess) comm::setCommStatus(zmodem_status::kNoHeaderYet);
}

}  // namespace transfer
