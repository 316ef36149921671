/*
 * Checks the CRC-16 and CRC-32 routines against fixed check values and against each other. Small
 * helpers turn a message into its finished CRC, one pair a byte at a time and one pair through the
 * block functions, so both ways must reach the same numbers. Further tests compare raw registers
 * over many lengths and starting values, and the register left when a CRC-32 is run over its own
 * message and CRC.
 */
#include "transfer/crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace {

uint32_t crc16Of(std::string_view message) {
  uint32_t reg = 0;
  for (char ch : message) reg = transfer::crc16Update(reg, static_cast<uint8_t>(ch));
  // The register takes bytes in at the bottom: two zero bytes bring the
  // message's CRC out.
  reg = transfer::crc16Update(transfer::crc16Update(reg, 0), 0);
  return reg;
}

// The register starts as all ones and is complemented at the end, so an empty message gives 0.
uint32_t crc32Of(std::string_view message) {
  uint32_t reg = 0xFFFFFFFF;
  for (char ch : message) reg = transfer::crc32Update(reg, static_cast<uint8_t>(ch));
  return ~reg;
}

const uint8_t* bytesOf(std::string_view message) { return reinterpret_cast<const uint8_t*>(message.data()); }

// The block function leaves its register where the single steps would, so the two zero bytes are
// still needed here.
uint32_t crc16BlockOf(std::string_view message) {
  uint32_t reg = transfer::crc16Block(0, bytesOf(message), message.size());
  return transfer::crc16Update(transfer::crc16Update(reg, 0), 0);
}

uint32_t crc32BlockOf(std::string_view message) {
  return ~transfer::crc32Block(0xFFFFFFFF, bytesOf(message), message.size());
}

TEST(CrcTest, TablesFollowFromThePolynomials) {
  EXPECT_EQ(transfer::crc16Table[0], 0);
  EXPECT_EQ(transfer::crc16Table[1], 0x1021);
  // Entry 1 of the CRC-16 table is the polynomial itself, as its bits go in from the top. CRC-32
  // works from the low end, so there entry 128 is the polynomial.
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
  // The zero bytes need an explicit length, or the view would end at the first of them. They leave
  // a CRC-16 register of 0 unchanged but do alter the all-ones CRC-32 one.
  for (const Case& c : {Case{"123456789", 0x31C3, 0xCBF43926}, Case{"", 0, 0}, Case{"A", 0x58E5, 0xD3D99E8B},
                        Case{std::string_view("\0\0\0\0\0", 5), 0, 0xC622F71D},
                        Case{"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 0xA6E1, 0x2144DF1C},
                        Case{"123456789123456789", 0xEDC6, 0x4B837AE4}}) {
    EXPECT_EQ(crc16Of(c.message), c.crc16) << c.message;
    EXPECT_EQ(crc32Of(c.message), c.crc32) << c.message;
    EXPECT_EQ(crc16BlockOf(c.message), c.crc16) << c.message;
    EXPECT_EQ(crc32BlockOf(c.message), c.crc32) << c.message;
  }
}

// Every length around the eight-byte steps and the two bytes CRC-16 holds
// back, from registers other than the initial ones.
TEST(CrcTest, BlocksGiveTheRegisterOfTheirBytesOneByOne) {
  // The fixed seed gives the same bytes on each run; 1024 + 7 is the longest length tried.
  std::mt19937 random(3);
  std::vector<uint8_t> data(1024 + 7);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  for (uint32_t start : {0u, 0xFFFFFFFFu, 0x1D0Fu, 0x89ABCDEFu}) {
    for (std::size_t length : {0, 1, 2, 3, 7, 8, 9, 10, 11, 15, 16, 17, 18, 31, 1024, 1031}) {
      uint32_t crc16 = start & 0xFFFF, crc32 = start;
      for (std::size_t i = 0; i < length; ++i) {
        crc16 = transfer::crc16Update(crc16, data[i]);
        crc32 = transfer::crc32Update(crc32, data[i]);
      }
      EXPECT_EQ(transfer::crc16Block(start & 0xFFFF, data.data(), length), crc16) << length << " " << start;
      EXPECT_EQ(transfer::crc32Block(start, data.data(), length), crc32) << length << " " << start;
    }
  }
}

TEST(CrcTest, Crc32OverItsOwnCrcLeavesTheResidue) {
  uint32_t reg = 0xFFFFFFFF;
  for (char ch : std::string_view("123456789")) reg = transfer::crc32Update(reg, static_cast<uint8_t>(ch));
  uint32_t crc = ~reg;
  // The CRC goes in low byte first: 0xCBF43926 as 26, 39, F4, CB.
  for (int shift = 0; shift < 32; shift += 8)
    reg = transfer::crc32Update(reg, static_cast<uint8_t>(crc >> shift));
  EXPECT_EQ(reg, transfer::kCrc32Residue);
}

}  // namespace
