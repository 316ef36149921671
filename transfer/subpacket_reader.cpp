#include "transfer/subpacket_reader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "transfer/crc.h"

namespace transfer {

namespace {

constexpr uint8_t kCancelCount = 5;

// Flow control that a line let through; the sender escapes its own.
constexpr bool isFlowControl(uint8_t ch) { return (ch & 0x7F) == zm::kXon || (ch & 0x7F) == zm::kXoff; }

SubpacketRead check(SubpacketReader& r) {
  uint32_t reg;
  if (r.crc32) {
    reg = crc32Update(crc32Block(0xFFFFFFFF, r.data.data(), r.length), r.frameEnd);
    for (uint8_t byte : r.crcBytes) reg = crc32Update(reg, byte);
    return reg == kCrc32Residue ? SubpacketRead::complete : SubpacketRead::badCrc;
  }
  reg = crc16Update(crc16Block(0, r.data.data(), r.length), r.frameEnd);
  reg = crc16Update(crc16Update(reg, r.crcBytes[0]), r.crcBytes[1]);
  return reg == 0 ? SubpacketRead::complete : SubpacketRead::badCrc;
}

// One byte after a ZDLE: data, a frame end, or a CAN towards the cancel.
// false when the subpacket ends in error (result set).
bool afterZdle(SubpacketReader& r, uint8_t ch, SubpacketRead& result) {
  if (ch == zm::kCan) {
    if (++r.canCount >= kCancelCount) {
      result = SubpacketRead::cancelled;
      return false;
    }
    r.zdlePending = true;  // ZDLE ZDLE: the second may start an escape
    return true;
  }
  r.canCount = 0;
  if (r.crcWanted != 0) {
    r.crcBytes[r.crcIndex++] = zm::unescaped(ch);
  } else if (zm::isFrameEnd(ch)) {
    r.frameEnd = ch;
    r.crcWanted = r.crc32 ? 4 : 2;
    r.crcIndex = 0;
    return true;
  } else if (r.length == kMaxSubpacketLength) {
    result = SubpacketRead::tooLong;
    return false;
  } else {
    r.data[r.length++] = zm::unescaped(ch);
  }
  return true;
}

// Bytes the reader takes one by one: ZDLE, and flow control that a line
// let through (the sender escapes its own).
constexpr std::array<bool, 256> makeSpecialBytes() {
  std::array<bool, 256> special{};
  for (int b = 0; b < 256; ++b) special[b] = b == zm::kDle || isFlowControl(static_cast<uint8_t>(b));
  return special;
}
constexpr std::array<bool, 256> kSpecialBytes = makeSpecialBytes();

// Copies the plain data bytes at the front of in; how many. None while an
// escape or the CRC is under way, or when the subpacket is full.
std::size_t plainRun(SubpacketReader& r, std::span<const uint8_t> in) {
  if (r.zdlePending || r.crcWanted != 0) return 0;
  const std::size_t most = std::min<std::size_t>(in.size(), kMaxSubpacketLength - r.length);
  std::size_t n = 0;
  while (n < most && !kSpecialBytes[in[n]]) ++n;
  if (n == 0) return 0;
  std::memcpy(r.data.data() + r.length, in.data(), n);
  r.length = static_cast<uint16_t>(r.length + n);
  r.canCount = 0;
  return n;
}

// One byte of the line; true when the subpacket is over, result saying how.
bool takeByte(SubpacketReader& r, uint8_t ch, SubpacketRead& result) {
  if (r.zdlePending) {
    r.zdlePending = false;
    if (!afterZdle(r, ch, result)) return true;
  } else if (ch == zm::kDle) {
    r.zdlePending = true;
    ++r.canCount;
    return false;
  } else if (isFlowControl(ch)) {
    return false;
  } else if (r.crcWanted != 0) {
    r.canCount = 0;
    r.crcBytes[r.crcIndex++] = ch;
  } else if (r.length == kMaxSubpacketLength) {
    result = SubpacketRead::tooLong;
    return true;
  } else {
    r.canCount = 0;
    r.data[r.length++] = ch;
  }
  if (r.crcWanted == 0 || r.crcIndex < r.crcWanted) return false;
  result = check(r);
  return true;
}

}  // namespace

void startSubpacket(SubpacketReader& reader, bool crc32) {
  reader.crc32 = crc32;
  reader.frameEnd = 0;
  reader.length = 0;
  reader.crcWanted = 0;
  reader.crcIndex = 0;
  reader.zdlePending = false;
  reader.canCount = 0;
}

SubpacketRead readSubpacket(ZmodemRecord& zm, SubpacketReader& r) {
  comm::PortRecord* port = zm.protocol->port;
  SubpacketRead result = SubpacketRead::none;
  // What the ring (or a FOSSIL port's look-ahead) holds is read in place, a
  // run of plain bytes at a time.
  for (std::span<const uint8_t> in; !(in = comm::inputInPlace(port)).empty();) {
    std::size_t used = 0;
    bool over = false;
    while (used < in.size() && !over) {
      used += plainRun(r, in.subspan(used));
      if (used < in.size()) over = takeByte(r, in[used++], result);
    }
    comm::skipInput(port, static_cast<uint16_t>(used));
    if (over) return result;
  }
  // A device that hands over nothing in place gives a byte at a time: as
  // many as it says it holds, each taken without asking again whether one
  // is there.
  const comm::DeviceLayer& layer = comm::deviceLayer();
  for (uint16_t held; (held = comm::inputCount(port)) != 0;) {
    for (; held != 0; --held) {
      uint8_t ch;
      layer.getChar(port, ch);
      if (takeByte(r, ch, result)) return result;
    }
  }
  return result;
}

}  // namespace transfer
