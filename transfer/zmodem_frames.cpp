// What the sender puts on the line: CRCs, escaping, headers, subpackets
// and the cancel sequence.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "transfer/crc.h"
#include "transfer/frame_names.h"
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

// What a byte needs on the line. A carriage return is escaped after "@"
// only: "@" and CR would end a modem's escape to command mode.
enum Escaping : uint8_t { kPlain = 0, kEscape, kAfterAt };
using EscapeTable = std::array<uint8_t, 256>;

constexpr bool isAt(uint8_t sent) { return (sent & 0x7F) == 0x40; }

// DLE, XON, XOFF and ZDLE, and the first three with the high bit set; with
// escapeControls every control character of either half.
constexpr EscapeTable makeEscapeTable(bool controls) {
  EscapeTable table{};
  for (int b = 0; b < 256; ++b) {
    if (controls && (b & 0x60) == 0) {
      table[b] = kEscape;
    } else if (b == 0x10 || b == 0x11 || b == 0x13 || b == 0x18 || b == 0x90 || b == 0x91 || b == 0x93) {
      table[b] = kEscape;
    } else if ((b & 0x7F) == 0x0D) {
      table[b] = kAfterAt;
    }
  }
  return table;
}

constexpr EscapeTable kEscapeFlowBytes = makeEscapeTable(false);
constexpr EscapeTable kEscapeControls = makeEscapeTable(true);

constexpr const EscapeTable& escapeTable(bool controls) { return controls ? kEscapeControls : kEscapeFlowBytes; }

// Sixteen bytes tested at once (the compiler's vectors: SSE2, NEON...).
using Bytes16 = uint8_t __attribute__((vector_size(16)));

// The bytes that may need escaping: those the table marks and, without
// escapeControls, 0x98 too (ZDLE's high bit is not escaped, and the table
// sends it plain). Written for a byte or for a vector of them, where each
// byte flagged becomes 0xFF.
template <bool controls, typename Bytes>
constexpr auto mayNeedEscape(Bytes b) {
  if constexpr (controls) {
    return (b & 0x60) == 0;
  } else {
    Bytes low = static_cast<Bytes>(b & 0x7F);
    return (low == 0x0D) | (low == 0x10) | (low == 0x11) | (low == 0x13) | (low == 0x18);
  }
}

template <bool controls>
constexpr bool flagsAllTheTableMarks() {
  for (int b = 0; b < 256; ++b)
    if (escapeTable(controls)[b] != kPlain && !mayNeedEscape<controls>(static_cast<uint8_t>(b))) return false;
  return true;
}
static_assert(flagsAllTheTableMarks<false>() && flagsAllTheTableMarks<true>());

// The flags of sixteen bytes as two words, in memory order.
template <bool controls>
std::array<uint64_t, 2> candidates(const uint8_t* in) {
  Bytes16 v;
  std::memcpy(&v, in, sizeof v);
  auto found = mayNeedEscape<controls>(v);
  static_assert(sizeof found == 16);
  std::array<uint64_t, 2> words;
  std::memcpy(words.data(), &found, sizeof found);
  return words;
}

// Where the first flagged byte of a word is, in memory order.
int firstFlagged(uint64_t word) {
  int bit = std::endian::native == std::endian::little ? std::countr_zero(word) : std::countl_zero(word);
  return bit / 8;
}

// Copies the bytes from in up to the next one that may need escaping (or
// the end). The copy runs up to sixteen bytes ahead of what it keeps, which
// fits: the output is never longer than twice the input taken before it.
template <bool controls>
void copyPlainRun(const uint8_t*& in, const uint8_t* end, uint8_t*& out) {
  constexpr const EscapeTable& table = escapeTable(controls);
  constexpr int kPiece = sizeof(Bytes16);
  for (; end - in >= kPiece; in += kPiece, out += kPiece) {
    std::memcpy(out, in, kPiece);
    std::array<uint64_t, 2> found = candidates<controls>(in);
    if ((found[0] | found[1]) != 0) {
      int at = found[0] != 0 ? firstFlagged(found[0]) : 8 + firstFlagged(found[1]);
      in += at;
      out += at;
      return;
    }
  }
  for (; in < end && table[*in] == kPlain; ++in) *out++ = *in;
}

// The escaped form of length bytes into out, which has room for twice
// that; its length. lastSent is the byte sent before the block, and then
// the block's last byte as sent. Random data needs an escape about every
// thirty bytes: the runs between are found sixteen bytes a step.
template <bool controls>
uint16_t escapeBlock(const uint8_t* in, uint16_t length, uint8_t* out, uint8_t& lastSent) {
  constexpr const EscapeTable& table = escapeTable(controls);
  const uint8_t* const end = in + length;
  uint8_t* const start = out;
  while (in < end) {
    copyPlainRun<controls>(in, end, out);
    if (in == end) break;
    uint8_t byte = *in++;
    uint8_t before = out == start ? lastSent : out[-1];
    if (table[byte] == kPlain || (table[byte] == kAfterAt && !isAt(before))) {
      *out++ = byte;
    } else {
      *out++ = zm::kDle;
      *out++ = static_cast<uint8_t>(byte ^ 0x40);
    }
  }
  if (out != start) lastSent = out[-1];
  return static_cast<uint16_t>(out - start);
}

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

uint8_t escapeByte(ZmodemRecord& zm, uint8_t byte, uint8_t* out) {
  uint8_t need = escapeTable(zm.escapeControls)[byte];
  if (need == kPlain || (need == kAfterAt && !isAt(zm.lastSentByte))) {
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
  if (type != zm::kFin && type != zm::kAck) sendRaw(zm, zm::kXon);
  zm.lastFrameType = type;
  zm.crc32ThisFrame = crc32;
  traceHeader(FrameDirection::sent, type, zm.txHeaderData);
}

void sendBinaryHeader(ZmodemRecord& zm, uint8_t type) {
  zm.crc32ThisFrame = zm.crc32Allowed;
  sendRaw(zm, zm::kPad);
  sendRaw(zm, zm::kDle);
  startCrc(zm);
  sendEscaped(zm, zm.crc32ThisFrame ? zm::kBin32 : zm::kBin);
  sendEscaped(zm, type);
  updateCrc(zm, type);
  for (uint8_t byte : zm.txHeaderData) {
    sendEscaped(zm, byte);
    updateCrc(zm, byte);
  }
  sendCrc(zm);
  zm.lastFrameType = type;
  traceHeader(FrameDirection::sent, type, zm.txHeaderData);
}

void buildSubpacket(ZmodemRecord& zm, const uint8_t* data, uint16_t length) {
  zm.crc32ThisFrame = zm.crc32Allowed;
  length = std::min(length, kMaxDataLength);  // so the escaped form fits workBuffer
  zm.protocol->crc = zm.crc32ThisFrame ? crc32Block(0xFFFFFFFF, data, length) : crc16Block(0, data, length);
  zm.escapedLength = zm.escapeControls ? escapeBlock<true>(data, length, zm.workBuffer.data(), zm.lastSentByte)
                                        : escapeBlock<false>(data, length, zm.workBuffer.data(), zm.lastSentByte);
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
