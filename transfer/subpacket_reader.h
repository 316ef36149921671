// The reader of the sender's data subpackets: ZDLE-escaped bytes up to a
// ZDLE and a frame end, then the CRC of the bytes and the frame end. Like
// the header reader it takes only what has arrived and keeps its place, so
// that a subpacket may come in across many calls.
#pragma once

#include <cstdint>

#include "transfer/zmodem.h"

namespace transfer {

// The longest subpacket taken: senders go up to 8 KB on a good line.
inline constexpr uint16_t kMaxSubpacketLength = 8192;

enum class SubpacketRead : uint8_t {
  none,      // not complete yet: everything that had arrived is taken
  complete,  // the data in the reader, its frame end in frameEnd
  badCrc,    // the CRC did not check
  tooLong,   // more than kMaxSubpacketLength bytes before the frame end
  cancelled  // five CANs: the sender cancelled
};

struct SubpacketReader {
  bool crc32 = false;
  uint8_t frameEnd = 0;
  uint16_t length = 0;
  // CRC bytes still to come once the frame end has been read.
  uint8_t crcWanted = 0;
  uint8_t crcIndex = 0;
  std::array<uint8_t, 4> crcBytes{};
  bool zdlePending = false;
  uint8_t canCount = 0;
  std::array<uint8_t, kMaxSubpacketLength> data{};
};

// A new subpacket, checked by CRC-32 or CRC-16 as its header was.
void startSubpacket(SubpacketReader& reader, bool crc32);
SubpacketRead readSubpacket(ZmodemRecord& zm, SubpacketReader& reader);

}  // namespace transfer
