// What the sender puts on the line: CRCs, escaping, headers, subpackets
// and the cancel sequence.
#include <algorithm>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "transfer/crc.h"
#include "transfer/zmodem.h"

namespace transfer {

namespace {

// Lower case, as ZMODEM's hex headers require.
constexpr char kHexDigits[] = "0123456789abcdef";

void sendRaw(ZmodemRecord& zm, uint8_t byte) { comm::deviceLayer().putChar(zm.protocol->port, byte); }

void sendHexByte(ZmodemRecord& zm, uint8_t byte) {
  sendRaw(zm, static_cast<uint8_t>(kHexDigits[byte >> 4]));
  sendRaw(zm, static_cast<uint8_t>(kHexDigits[byte & 15]));
}

// Starts the shared register for the CRC that crc32ThisFrame selects, all ones for CRC-32 and zero
// for CRC-16, so the flag has to be set before this is called.
void startCrc(ZmodemRecord& zm) { zm.protocol->crc = zm.crc32ThisFrame ? 0xFFFFFFFF : 0; }

}  // namespace

void updateCrc(ZmodemRecord& zm, uint8_t byte) {
  uint32_t& reg = zm.protocol->crc;
  reg = zm.crc32ThisFrame ? crc32Update(reg, byte) : crc16Update(reg, byte);
}

// Finishes the register and sends it escaped: CRC-32 is complemented and goes low byte first,
// CRC-16 takes two more zero bytes and goes high byte first. Sending leaves the register alone,
// since only updateCrc feeds it.
void sendCrc(ZmodemRecord& zm) {
  uint32_t& reg = zm.protocol->crc;
  if (zm.crc32ThisFrame) {
    reg = ~reg;
    for (int shift = 0; shift < 32; shift += 8) sendEscaped(zm, static_cast<uint8_t>(reg >> shift));
    return;
  }
  // reg refers to the same register that updateCrc changes, so the two sends below see it after
  // the zeros.
  updateCrc(zm, 0);
  updateCrc(zm, 0);
  sendEscaped(zm, static_cast<uint8_t>(reg >> 8));
  sendEscaped(zm, static_cast<uint8_t>(reg));
}

// Expects the received CRC bytes to have gone through the register too. Nothing is then compared
// byte by byte: a good CRC-32 leaves a fixed residue, a good CRC-16 leaves zero.
bool crcIsGood(ZmodemRecord& zm) {
  if (zm.crc32ThisFrame) return zm.protocol->crc == kCrc32Residue;
  updateCrc(zm, 0);
  updateCrc(zm, 0);
  return zm.protocol->crc == 0;
}

// out needs room for two bytes. XON (0x11), for example, becomes 0x18 0x51, so flow control on the
// way cannot swallow it.
uint8_t escapeByte(ZmodemRecord& zm, uint8_t byte, uint8_t* out) {
  bool escape;
  // With bits 5 and 6 clear, these are 0x00 to 0x1F and 0x80 to 0x9F, the control characters with
  // and without the high bit.
  if (zm.escapeControls && (byte & 0x60) == 0) {
    escape = true;
  } else if ((byte & 0x11) == 0) {
    escape = false;  // most bytes: none of those below has both bits clear
  } else {
    switch (byte) {
      case 0x10:
      case 0x11:
      case 0x13:
      case 0x18:
      case 0x90:
      case 0x91:
      case 0x93: escape = true; break;
      // A carriage return after "@" would end a modem's escape to command mode.
      default: escape = (byte & 0x7F) == 0x0D && (zm.lastSentByte & 0x7F) == 0x40;
    }
  }
  if (!escape) {
    out[0] = zm.lastSentByte = byte;
    return 1;
  }
  out[0] = zm::kDle;
  out[1] = zm.lastSentByte = static_cast<uint8_t>(byte ^ 0x40);
  return 2;
}

void sendEscaped(ZmodemRecord& zm, uint8_t byte) {
  uint8_t escaped[2];
  uint8_t length = escapeByte(zm, byte, escaped);
  for (uint8_t i = 0; i < length; ++i) sendRaw(zm, escaped[i]);
}

// Borrows the frame state for a CRC-16 and puts crc32ThisFrame back at the end, but not the
// register: a CRC still in use has to be saved by the caller.
void sendHexHeader(ZmodemRecord& zm, uint8_t type) {
  bool crc32 = zm.crc32ThisFrame;
  zm.crc32ThisFrame = false;
  zm.protocol->crc = 0;
  for (uint8_t byte : {zm::kPad, zm::kPad, zm::kDle, zm::kHex}) sendRaw(zm, byte);
  sendHexByte(zm, type);
  updateCrc(zm, type);
  for (uint8_t byte : zm.txHeaderData) {
    sendHexByte(zm, byte);
    updateCrc(zm, byte);
  }
  updateCrc(zm, 0);
  updateCrc(zm, 0);
  sendHexByte(zm, static_cast<uint8_t>(zm.protocol->crc >> 8));
  sendHexByte(zm, static_cast<uint8_t>(zm.protocol->crc));
  sendRaw(zm, 0x0D);
  sendRaw(zm, 0x8A);
  // The XON releases a line that a stray XOFF has stopped; ZFIN and ZACK go without it.
  if (type != zm::kFin && type != zm::kAck) sendRaw(zm, zm::kXon);
  zm.lastFrameType = type;
  zm.crc32ThisFrame = crc32;
}

void sendBinaryHeader(ZmodemRecord& zm, uint8_t type) {
  zm.crc32ThisFrame = zm.crc32Allowed;
  sendRaw(zm, zm::kPad);
  sendRaw(zm, zm::kDle);
  startCrc(zm);
  // The format byte tells the receiver which CRC follows and is itself left out of the CRC, which
  // begins with the type.
  sendEscaped(zm, zm.crc32ThisFrame ? zm::kBin32 : zm::kBin);
  sendEscaped(zm, type);
  updateCrc(zm, type);
  for (uint8_t byte : zm.txHeaderData) {
    sendEscaped(zm, byte);
    updateCrc(zm, byte);
  }
  sendCrc(zm);
  zm.lastFrameType = type;
}

void buildSubpacket(ZmodemRecord& zm, const uint8_t* data, uint16_t length) {
  zm.crc32ThisFrame = zm.crc32Allowed;
  startCrc(zm);
  length = std::min(length, kMaxDataLength);  // so the escaped form fits workBuffer
  uint16_t escaped = 0;
  for (uint16_t i = 0; i < length; ++i) {
    escaped = static_cast<uint16_t>(escaped + escapeByte(zm, data[i], zm.workBuffer.data() + escaped));
    // The CRC covers the plain byte, not its escaped form.
    updateCrc(zm, data[i]);
  }
  zm.escapedLength = escaped;
}

void sendSubpacket(ZmodemRecord& zm) {
  comm::PortRecord* port = zm.protocol->port;
  if (zm.escapedLength > 0) {
    uint16_t sent;
    comm::putBlock(port, zm.workBuffer.data(), zm.escapedLength, sent);
  }
  // The end byte belongs to the CRC, the ZDLE before it does not. An empty subpacket still gets
  // both and a CRC.
  updateCrc(zm, zm.frameEnd);
  sendRaw(zm, zm::kDle);
  sendRaw(zm, zm.frameEnd);
  sendCrc(zm);
  if (zm.frameEnd == zm::kCrcW) sendRaw(zm, zm::kXon);
  ProtocolRecord& p = *zm.protocol;
  // Counts plain data bytes, not the longer escaped form.
  p.filePosition += zm.dataLength;
  p.bytesTransferred += zm.dataLength;
  p.bytesRemaining -= zm.dataLength;
  p.statusDue = true;
}

void sendCancel(ZmodemRecord& zm) {
  ProtocolRecord& p = *zm.protocol;
  // Has to be read before the flush below empties the ring. With 2500 bytes waiting, blocks of
  // 1024 and an overhead of 20, two blocks make 40 bytes of framing, so 2460 bytes are taken back.
  uint16_t waiting = comm::outputCount(p.port);
  // What was queued but never leaves does not count as sent: the queued
  // bytes less the framing of the blocks among them.
  if (waiting > p.blockLength) {
    uint32_t framing = p.blockLength == 0 ? p.blockOverhead : (waiting / p.blockLength) * p.blockOverhead;
    p.bytesTransferred -= static_cast<int32_t>(waiting - framing);
  }
  comm::flushOutput(p.port);
  comm::putString(p.port, std::string_view(kCancelSequence, sizeof kCancelSequence - 1));
  comm::drainOutput(p.port, kCancelDrainTicks);
  zm.cancelQueued = true;
  // Comes last, because the port operations above set CommStatus themselves.
  comm::setCommStatus(zmodem_status::kCancelled);
}

// 0x00012345 becomes 45 23 01 00.
std::array<uint8_t, 4> headerValue(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

uint32_t headerValueOf(const std::array<uint8_t, 4>& data) {
  // Only the top byte needs the cast: shifted by 24 as an int it could run into the sign bit.
  return data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
}

}  // namespace transfer
