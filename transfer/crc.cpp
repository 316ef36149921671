// The block forms of the two CRCs, by slicing: eight tables give what a
// byte adds to the register when 0 to 7 more bytes follow it in the step,
// so eight bytes take eight independent lookups instead of a chain of
// eight. The CPU's own CRC instruction computes another polynomial, and a
// carry-less multiply would need code of its own per processor; the tables
// take a few instructions a byte everywhere.
#include <array>
#include <cstddef>
#include <cstdint>

#include "transfer/crc.h"

namespace transfer {

namespace {

constexpr int kSlices = 8;

template <typename T>
using Slices = std::array<std::array<T, 256>, kSlices>;

// CRC-32 is reflected: bytes enter at the bottom, the register moves down.
constexpr Slices<uint32_t> makeCrc32Slices() {
  Slices<uint32_t> slices{};
  slices[0] = crc32Table;
  for (int k = 1; k < kSlices; ++k) {
    for (int i = 0; i < 256; ++i) {
      uint32_t before = slices[k - 1][i];
      slices[k][i] = (before >> 8) ^ crc32Table[before & 0xFF];
    }
  }
  return slices;
}

// CRC-16 slices in the usual form, where a byte enters at the top of the
// register: entry i of slice k is i followed by 16 + 8k zero bits, reduced.
constexpr Slices<uint16_t> makeCrc16Slices() {
  Slices<uint16_t> slices{};
  slices[0] = crc16Table;
  for (int k = 1; k < kSlices; ++k) {
    for (int i = 0; i < 256; ++i) {
      uint16_t before = slices[k - 1][i];
      slices[k][i] = static_cast<uint16_t>((before << 8) ^ crc16Table[before >> 8]);
    }
  }
  return slices;
}

constexpr Slices<uint32_t> kCrc32Slices = makeCrc32Slices();
constexpr Slices<uint16_t> kCrc16Slices = makeCrc16Slices();

uint32_t littleEndian32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint32_t crc32Block(uint32_t reg, const uint8_t* data, std::size_t length) {
  const Slices<uint32_t>& t = kCrc32Slices;
  for (; length >= kSlices; data += kSlices, length -= kSlices) {
    uint32_t low = littleEndian32(data) ^ reg;
    uint32_t high = littleEndian32(data + 4);
    reg = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; length > 0; ++data, --length) reg = crc32Update(reg, *data);
  return reg;
}

// crc16Update takes each byte in at the bottom of the register, so the
// register trails the usual form by two bytes: the usual register of all
// but the last two bytes, with those two added at the bottom, is the same
// value. The usual form starts from the register followed by two zero
// bytes.
uint32_t crc16Block(uint32_t reg, const uint8_t* data, std::size_t length) {
  if (length < 2) {
    for (; length > 0; ++data, --length) reg = crc16Update(reg, *data);
    return reg;
  }
  const Slices<uint16_t>& t = kCrc16Slices;
  uint32_t usual = crc16Update(crc16Update(reg, 0), 0);
  std::size_t body = length - 2;
  for (; body >= kSlices; data += kSlices, body -= kSlices) {
    uint32_t top = usual ^ (data[0] << 8 | data[1]);
    usual = t[7][top >> 8] ^ t[6][top & 0xFF] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^
            t[1][data[6]] ^ t[0][data[7]];
  }
  for (; body > 0; ++data, --body) usual = crc16Table[(usual >> 8) ^ *data] ^ ((usual << 8) & 0xFFFF);
  return usual ^ (data[0] << 8 | data[1]);
}

}  // namespace transfer
