// The two frame checks of the transfer: the CRC-16 of XMODEM/ZMODEM
// (polynomial 0x1021, most significant bit first, initial value 0) and the
// ISO 3309 CRC-32 (reflected polynomial 0xEDB88320), one table lookup a
// byte, or eight bytes a step over a block; the tables are built from
// their polynomials when compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace transfer {

inline constexpr uint16_t kCrc16Polynomial = 0x1021;
inline constexpr uint32_t kCrc32Polynomial = 0xEDB88320;
// What a CRC-32 register holds after a frame and its own (complemented)
// CRC have been fed in: the frame checks.
inline constexpr uint32_t kCrc32Residue = 0xDEBB20E3;

constexpr std::array<uint16_t, 256> makeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i << 8;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x8000) ? (reg << 1) ^ kCrc16Polynomial : reg << 1;
    table[i] = static_cast<uint16_t>(reg);
  }
  return table;
}

constexpr std::array<uint32_t, 256> makeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ kCrc32Polynomial : reg >> 1;
    table[i] = reg;
  }
  return table;
}

inline constexpr std::array<uint16_t, 256> crc16Table = makeCrc16Table();
inline constexpr std::array<uint32_t, 256> crc32Table = makeCrc32Table();

// The byte enters at the bottom of the register: a message's CRC is the
// register after the message and two zero bytes. The upper 16 bits stay 0.
constexpr uint32_t crc16Update(uint32_t reg, uint8_t byte) {
  return crc16Table[(reg >> 8) & 0xFF] ^ ((reg << 8) & 0xFFFF) ^ byte;
}

constexpr uint32_t crc32Update(uint32_t reg, uint8_t byte) {
  return crc32Table[(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

// The register after a block, the same as after its bytes one by one
// through crc16Update or crc32Update.
uint32_t crc16Block(uint32_t reg, const uint8_t* data, std::size_t length);
uint32_t crc32Block(uint32_t reg, const uint8_t* data, std::size_t length);

}  // namespace transfer
