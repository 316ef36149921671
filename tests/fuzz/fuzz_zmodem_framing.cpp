// Fuzz target: the sender's data subpackets against the plain form of
// framing, one byte at a time: each byte escaped by the rules in the order
// they are stated and fed into the CRC register by itself.
//
// The first byte picks CRC-32 or CRC-16, whether every control character is
// escaped, and the subpacket end; the second is the byte the encoder sent
// last; the next four a CRC register to start the block CRCs from; the rest,
// up to 1024 bytes, is data. The built subpacket (the escaped bytes, the
// register, the last byte sent) and the whole subpacket on the line must be
// the plain form's, byte for byte, and the block CRCs from any register
// must be the register of their bytes one by one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "fuzz_support.h"
#include "transfer/crc.h"
#include "transfer/zmodem.h"

namespace {

namespace zm = transfer::zm;

std::string output;

void putChar(comm::PortRecord*, uint8_t ch) {
  output += static_cast<char>(ch);
  comm::setCommStatus(comm::status::kSuccess);
}

// The plain form of the sender's framing.
struct PlainFramer {
  bool crc32 = false;
  bool escapeControls = false;
  uint8_t lastSent = 0;
  uint32_t reg = 0;

  bool escapes(uint8_t b) const {
    if (escapeControls && (b & 0x60) == 0) return true;
    if ((b & 0x11) == 0) return false;
    switch (b) {
      case 0x10:
      case 0x11:
      case 0x13:
      case 0x18:
      case 0x90:
      case 0x91:
      case 0x93: return true;
      default: return (b & 0x7F) == 0x0D && (lastSent & 0x7F) == 0x40;
    }
  }
  void escaped(std::string& out, uint8_t b) {
    if (escapes(b)) {
      out += static_cast<char>(zm::kDle);
      b ^= 0x40;
    }
    out += static_cast<char>(b);
    lastSent = b;
  }
  void update(uint8_t b) { reg = crc32 ? transfer::crc32Update(reg, b) : transfer::crc16Update(reg, b); }

  // The data escaped, the register started and fed with the data.
  std::string build(std::string_view data) {
    reg = crc32 ? 0xFFFFFFFF : 0;
    std::string out;
    for (char ch : data) {
      escaped(out, static_cast<uint8_t>(ch));
      update(static_cast<uint8_t>(ch));
    }
    return out;
  }
  // What follows the escaped data on the line.
  std::string end(uint8_t frameEnd) {
    std::string out{static_cast<char>(zm::kDle), static_cast<char>(frameEnd)};
    update(frameEnd);
    if (crc32) {
      reg = ~reg;
      for (int shift = 0; shift < 32; shift += 8) escaped(out, static_cast<uint8_t>(reg >> shift));
    } else {
      update(0);
      update(0);
      escaped(out, static_cast<uint8_t>(reg >> 8));
      escaped(out, static_cast<uint8_t>(reg));
    }
    if (frameEnd == zm::kCrcW) out += static_cast<char>(zm::kXon);
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::installPortLayerOnce({.putChar = putChar});

  fuzz::InputReader input(data, size);
  uint8_t kind = input.byte();
  uint8_t lastSent = input.byte();
  uint32_t start = input.word() | static_cast<uint32_t>(input.word()) << 16;
  std::string_view payload = input.rest().substr(0, transfer::kMaxDataLength);
  const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());

  uint32_t crc16 = start & 0xFFFF, crc32 = start;
  for (uint8_t b : payload) {
    crc16 = transfer::crc16Update(crc16, b);
    crc32 = transfer::crc32Update(crc32, b);
  }
  fuzz::check(transfer::crc16Block(start & 0xFFFF, bytes, payload.size()) == crc16,
              "the CRC-16 of a block is that of its bytes one by one");
  fuzz::check(transfer::crc32Block(start, bytes, payload.size()) == crc32,
              "the CRC-32 of a block is that of its bytes one by one");

  comm::PortRecord port;
  port.ownBuffers = false;  // every byte through putChar
  transfer::ProtocolRecord protocol;
  protocol.port = &port;
  transfer::ZmodemRecord zm;
  zm.protocol = &protocol;
  zm.crc32Allowed = (kind & 1) != 0;
  zm.escapeControls = (kind & 2) != 0;
  static constexpr uint8_t kEnds[] = {zm::kCrcE, zm::kCrcG, zm::kCrcQ, zm::kCrcW};
  zm.frameEnd = kEnds[(kind >> 2) & 3];
  zm.lastSentByte = lastSent;
  PlainFramer plain{.crc32 = zm.crc32Allowed, .escapeControls = zm.escapeControls, .lastSent = lastSent};

  std::copy(payload.begin(), payload.end(), zm.dataBuffer.begin());
  zm.dataLength = static_cast<uint16_t>(payload.size());
  transfer::buildSubpacket(zm, zm.dataBuffer.data(), zm.dataLength);
  std::string built = plain.build(payload);
  fuzz::check(std::string_view(reinterpret_cast<const char*>(zm.workBuffer.data()), zm.escapedLength) == built,
              "the escaped data is the plain form's");
  fuzz::check(protocol.crc == plain.reg, "the built subpacket's register is the plain form's");
  fuzz::check(zm.lastSentByte == plain.lastSent, "the last byte sent is the plain form's");

  output.clear();
  transfer::sendSubpacket(zm);
  fuzz::check(output == built + plain.end(zm.frameEnd), "the subpacket on the line is the plain form's");
  fuzz::check(zm.lastSentByte == plain.lastSent, "after the CRC the last byte sent is the plain form's");
  return 0;
}
