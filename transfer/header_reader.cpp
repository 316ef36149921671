// The reader of the receiver's headers. It takes only what has arrived and
// keeps its place in the record, so that a header may come in across many
// steps of the sender; the sender owns the time-outs.
#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "transfer/frame_names.h"
#include "transfer/zmodem.h"

namespace transfer {

namespace {

// Five CANs in a row are the receiver's cancel; fewer may be a ZDLE and
// line noise.
constexpr uint8_t kCancelCount = 5;

bool waiting(ZmodemRecord& zm) { return comm::deviceLayer().charReady(zm.protocol->port); }

uint8_t take(ZmodemRecord& zm) {
  uint8_t ch;
  comm::deviceLayer().getChar(zm.protocol->port, ch);
  return ch;
}

HeaderRead cancelled(ZmodemRecord& zm) {
  comm::reportError(zm.protocol->port, zmodem_status::kCancelled);
  return HeaderRead::cancelled;
}

// Counts a character towards the receiver's cancel, as the hunt does;
// true when it completes the cancel.
bool countCancel(ZmodemRecord& zm, uint8_t ch) {
  if (ch != zm::kCan) {
    zm.canCount = 0;
    return false;
  }
  return ++zm.canCount >= kCancelCount;
}

// The next character of the hunt, flow control passed over; false when
// only flow control had arrived.
bool huntByte(ZmodemRecord& zm, uint8_t& ch) {
  do {
    ch = take(zm);
  } while ((ch == zm::kXon || ch == zm::kXoff) && waiting(zm));
  if (ch == zm::kXon || ch == zm::kXoff) return false;
  ch &= 0x7F;
  return true;
}

// The header byte just completed: type, four data bytes, then the CRC,
// checked with its last byte.
HeaderRead acceptHeaderByte(ZmodemRecord& zm, uint8_t index, uint8_t byte, uint8_t crcEnd) {
  updateCrc(zm, byte);
  if (index == 0) {
    zm.rxFrameType = byte;
  } else if (index <= 4) {
    zm.rxHeaderData[index - 1] = byte;
  } else if (index == crcEnd) {
    if (crcIsGood(zm)) {
      zm.headerState = HeaderState::complete;
      return HeaderRead::complete;
    }
    comm::reportError(zm.protocol->port, zmodem_status::kBadHeaderCrc);
    ++zm.protocol->totalErrors;
    zm.headerState = HeaderState::hunting;
    return HeaderRead::badCrc;
  }
  return HeaderRead::none;
}

uint8_t hexDigitValue(uint8_t ch) {
  if (ch >= '0' && ch <= '9') return static_cast<uint8_t>(ch - '0');
  if (ch >= 'a' && ch <= 'f') return static_cast<uint8_t>(ch - 'a' + 10);
  return 0;  // upper case too: the sender's own digits are lower case
}

HeaderRead readHexByte(ZmodemRecord& zm) {
  if (!zm.nibblePending) {
    if (!waiting(zm)) return HeaderRead::none;
    uint8_t ch = take(zm);
    if (countCancel(zm, ch)) return cancelled(zm);
    zm.hexValue = static_cast<uint8_t>(hexDigitValue(ch) << 4);
    zm.nibblePending = true;
  }
  if (!waiting(zm)) return HeaderRead::none;
  uint8_t ch = take(zm);
  if (countCancel(zm, ch)) return cancelled(zm);
  zm.nibblePending = false;
  uint8_t byte = static_cast<uint8_t>(zm.hexValue | hexDigitValue(ch));
  if (zm.hexIndex == 0) zm.protocol->crc = 0;
  zm.crc32ThisFrame = false;
  return acceptHeaderByte(zm, zm.hexIndex++, byte, 6);
}

// What one escaped character of a binary header gave.
enum class Escaped : uint8_t { byte, nothing, frameEnd, cancel };

// Takes one character (or a ZDLE and the one after it) of a binary header.
Escaped escapedByte(ZmodemRecord& zm, uint8_t& byte) {
  if (!zm.zdlePending) {
    uint8_t ch = take(zm);
    switch (ch) {
      case zm::kXon:
      case zm::kXoff:
      case zm::kXon | 0x80:
      case zm::kXoff | 0x80: return Escaped::nothing;
      case zm::kCan:
        if (++zm.canCount > kCancelCount) return Escaped::cancel;
        break;  // the escaped character follows
      default:
        zm.canCount = 0;
        byte = ch;
        return Escaped::byte;
    }
    if (!waiting(zm)) {
      zm.zdlePending = true;
      return Escaped::nothing;
    }
  }
  zm.zdlePending = false;
  uint8_t ch = take(zm);
  if (ch == zm::kCan) {
    byte = zm::kCan;
    return ++zm.canCount == kCancelCount ? Escaped::cancel : Escaped::byte;
  }
  zm.canCount = 0;
  if (zm::isFrameEnd(ch)) {
    byte = ch;
    return Escaped::frameEnd;
  }
  byte = zm::unescaped(ch);
  return Escaped::byte;
}

HeaderRead readBinaryByte(ZmodemRecord& zm) {
  if (!waiting(zm)) return HeaderRead::none;
  uint8_t byte = 0;
  const Escaped escaped = escapedByte(zm, byte);
  if (escaped == Escaped::nothing) return HeaderRead::none;
  if (escaped == Escaped::cancel) return cancelled(zm);
  bool crc32 = zm.headerState == HeaderState::binary32;
  if (zm.binaryIndex == 0) {
    zm.crc32ThisFrame = crc32;
    zm.protocol->crc = crc32 ? 0xFFFFFFFF : 0;
  }
  const HeaderRead read = acceptHeaderByte(zm, zm.binaryIndex++, byte, crc32 ? 8 : 6);
  // A subpacket's end has no place in a header: the reader says so, with
  // the letter taken as the header's byte, and reads on at the next call.
  return read == HeaderRead::none && escaped == Escaped::frameEnd ? HeaderRead::frameEnd : read;
}

HeaderRead startBinary(ZmodemRecord& zm, bool crc32) {
  zm.crc32ThisFrame = crc32;
  zm.binaryIndex = 0;
  zm.zdlePending = false;
  zm.headerState = crc32 ? HeaderState::binary32 : HeaderState::binary16;
  return readBinaryByte(zm);
}

HeaderRead startHex(ZmodemRecord& zm) {
  zm.hexIndex = 0;
  zm.nibblePending = false;
  zm.headerState = HeaderState::hex;
  return readHexByte(zm);
}

// One step of the hunt for a header's start.
HeaderRead hunt(ZmodemRecord& zm) {
  uint8_t ch = 0;
  if (!huntByte(zm, ch)) return HeaderRead::none;
  if (countCancel(zm, ch)) return cancelled(zm);
  switch (zm.headerState) {
    case HeaderState::hunting:
      if (ch == zm::kPad) zm.headerState = HeaderState::afterPad;
      break;
    case HeaderState::afterPad:
      zm.headerState = ch == zm::kPad   ? HeaderState::afterPad
                       : ch == zm::kDle ? HeaderState::afterDle
                                        : HeaderState::hunting;
      break;
    default:  // after the ZDLE (a header's body is read elsewhere): its format
      if (ch == zm::kBin || ch == zm::kBin32) return startBinary(zm, ch == zm::kBin32);
      if (ch == zm::kHex) return startHex(zm);
      zm.headerState = HeaderState::hunting;
  }
  return HeaderRead::none;
}

// What the reader found, in the call's trace.
void traceHeaderRead(const ZmodemRecord& zm, HeaderRead read) {
  switch (read) {
    case HeaderRead::complete: writeHeaderTrace(FrameDirection::received, zm.rxFrameType, zm.rxHeaderData); break;
    case HeaderRead::badCrc: traceFrameEvent(FrameDirection::received, "a header with a bad CRC"); break;
    case HeaderRead::frameEnd: traceFrameEvent(FrameDirection::received, "a subpacket's end inside a header"); break;
    case HeaderRead::cancelled: traceFrameEvent(FrameDirection::received, "cancelled (CAN CAN CAN CAN CAN)"); break;
    case HeaderRead::none: break;
  }
}

}  // namespace

HeaderRead readHeader(ZmodemRecord& zm) {
  // The header last read has been taken: the hunt for the next begins.
  if (zm.headerState == HeaderState::complete) zm.headerState = HeaderState::hunting;
  while (waiting(zm)) {
    HeaderRead read;
    switch (zm.headerState) {
      case HeaderState::binary16:
      case HeaderState::binary32: read = readBinaryByte(zm); break;
      case HeaderState::hex: read = readHexByte(zm); break;
      default: read = hunt(zm);
    }
    if (read == HeaderRead::complete) zm.lastFrameType = zm.rxFrameType;
    if (read != HeaderRead::none) {
      if (pc::trace::on(pc::trace::Topic::transfer)) [[unlikely]]
        traceHeaderRead(zm, read);
      return read;
    }
  }
  return HeaderRead::none;
}

}  // namespace transfer
