#include "transfer/subpacket_reader.h"

#include "comm/port_registry.h"
#include "transfer/crc.h"

namespace transfer {

namespace {

constexpr uint8_t kCancelCount = 5;

bool isFrameEnd(uint8_t ch) {
  return ch == zm::kCrcE || ch == zm::kCrcG || ch == zm::kCrcQ || ch == zm::kCrcW;
}

// Flow control that a line let through; the sender escapes its own.
bool isFlowControl(uint8_t ch) { return (ch & 0x7F) == zm::kXon || (ch & 0x7F) == zm::kXoff; }

uint8_t unescaped(uint8_t ch) {
  if (ch == zm::kRub0) return 0x7F;
  if (ch == zm::kRub1) return 0xFF;
  return static_cast<uint8_t>(ch ^ 0x40);
}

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
    r.crcBytes[r.crcIndex++] = unescaped(ch);
  } else if (isFrameEnd(ch)) {
    r.frameEnd = ch;
    r.crcWanted = r.crc32 ? 4 : 2;
    r.crcIndex = 0;
    return true;
  } else if (r.length == kMaxSubpacketLength) {
    result = SubpacketRead::tooLong;
    return false;
  } else {
    r.data[r.length++] = unescaped(ch);
  }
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
  const comm::DeviceLayer& layer = comm::deviceLayer();
  comm::PortRecord* port = zm.protocol->port;
  SubpacketRead result = SubpacketRead::none;
  while (layer.charReady(port)) {
    uint8_t ch;
    layer.getChar(port, ch);
    if (r.zdlePending) {
      r.zdlePending = false;
      if (!afterZdle(r, ch, result)) return result;
    } else if (ch == zm::kDle) {
      r.zdlePending = true;
      ++r.canCount;
      continue;
    } else if (isFlowControl(ch)) {
      continue;
    } else if (r.crcWanted != 0) {
      r.canCount = 0;
      r.crcBytes[r.crcIndex++] = ch;
    } else if (r.length == kMaxSubpacketLength) {
      return SubpacketRead::tooLong;
    } else {
      r.canCount = 0;
      r.data[r.length++] = ch;
    }
    if (r.crcWanted != 0 && r.crcIndex == r.crcWanted) return check(r);
  }
  return result;
}

}  // namespace transfer
