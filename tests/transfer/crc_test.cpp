/*
 * Checks the CRC-16 and CRC-32 updates against table entries, known check values and the CRC-32
 * residue, feeding messages byte by byte through helpers that add each CRC's start value and final
 * step.
 */
#include "transfer/crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

uint32_t crc16Of(std::string_view message) {
  uint32_t reg = 0;
  for (char ch : message) reg = transfer::crc16Update(reg, static_cast<uint8_t>(ch));
  // The register takes bytes in at the bottom: two zero bytes bring the
  // message's CRC out.
  reg = transfer::crc16Update(transfer::crc16Update(reg, 0), 0);
  return reg;
}

// Starts at all ones and returns the complement, so an empty message gives 0.
uint32_t crc32Of(std::string_view message) {
  uint32_t reg = 0xFFFFFFFF;
  for (char ch : message) reg = transfer::crc32Update(reg, static_cast<uint8_t>(ch));
  return ~reg;
}

TEST(CrcTest, TablesFollowFromThePolynomials) {
  EXPECT_EQ(transfer::crc16Table[0], 0);
  EXPECT_EQ(transfer::crc16Table[1], 0x1021);
  EXPECT_EQ(transfer::crc16Table[128], 0x9188);
  EXPECT_EQ(transfer::crc16Table[255], 0x1EF0);
  EXPECT_EQ(transfer::crc32Table[0], 0u);
  EXPECT_EQ(transfer::crc32Table[1], 0x77073096u);
  EXPECT_EQ(transfer::crc32Table[128], 0xEDB88320u);
  EXPECT_EQ(transfer::crc32Table[255], 0x2D02EF8Du);
}

TEST(CrcTest, KnownCheckValues) {
  struct Case {
    std::string_view message;
    uint32_t crc16, crc32;
  };
  // The explicit length 5 keeps the zero bytes, where a plain literal would end at the first. They
  // leave a zero CRC-16 register at zero but change the CRC-32.
  for (const Case& c : {Case{"123456789", 0x31C3, 0xCBF43926}, Case{"", 0, 0},
                        Case{std::string_view("\0\0\0\0\0", 5), 0, 0xC622F71D}}) {
    EXPECT_EQ(crc16Of(c.message), c.crc16) << c.message;
    EXPECT_EQ(crc32Of(c.message), c.crc32) << c.message;
  }
}

TEST(CrcTest, Crc32OverItsOwnCrcLeavesTheResidue) {
  uint32_t reg = 0xFFFFFFFF;
  for (char ch : std::string_view("123456789")) reg = transfer::crc32Update(reg, static_cast<uint8_t>(ch));
  uint32_t crc = ~reg;
  // The CRC goes in low byte first: 26 39 F4 CB for 0xCBF43926.
  for (int shift = 0; shift < 32; shift += 8)
    reg = transfer::crc32Update(reg, static_cast<uint8_t>(crc >> shift));
  EXPECT_EQ(reg, transfer::kCrc32Residue);
}

}  // namespace
