// The receiver's reader of data subpackets, fed what the kit's own sender
// frames: back come the data and the frame end, checked by CRC-32 or
// CRC-16, whether the line gives it all at once or a byte at a time; a
// damaged byte, five CANs and an overlong subpacket are told apart.
#include "transfer/subpacket_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "zmodem_line.h"

namespace {

namespace zm = transfer::zm;
using transfer::SubpacketRead;

class SubpacketReaderTest : public transfer_test::ZmodemLineTest {
 protected:
  // The sender's subpacket of data, ended by frameEnd, as on the line.
  std::string framed(const std::string& data, bool crc32, uint8_t frameEnd) {
    zm->crc32Allowed = crc32;
    zm->frameEnd = frameEnd;
    zm->dataLength = static_cast<uint16_t>(data.size());
    transfer::buildSubpacket(*zm, reinterpret_cast<const uint8_t*>(data.data()), zm->dataLength);
    transfer::sendSubpacket(*zm);
    return sent();
  }
  // What the reader makes of the line, given in pieces of step bytes.
  SubpacketRead readBack(const std::string& line, bool crc32, std::size_t step) {
    transfer::startSubpacket(reader, crc32);
    SubpacketRead read = SubpacketRead::none;
    for (std::size_t at = 0; at < line.size() && read == SubpacketRead::none; at += step) {
      receive(line.substr(at, step));
      read = transfer::readSubpacket(*zm, reader);
    }
    return read;
  }
  std::string dataRead() const { return std::string(reader.data.begin(), reader.data.begin() + reader.length); }

  transfer::SubpacketReader reader;
};

std::string awkwardBytes(std::size_t size) {
  std::mt19937 random(3);
  std::string data(size, '\0');
  for (char& ch : data) ch = static_cast<char>(random());
  for (std::size_t i = 0; i < size; i += 7) data[i] = "\x18\x11\x13\x91\x93\x10@\r\x7f\xff"[i % 10];
  return data;
}

TEST_F(SubpacketReaderTest, DataAndItsEndComeBackWithEitherCrc) {
  const std::string data = awkwardBytes(1024);
  for (bool crc32 : {true, false}) {
    for (uint8_t end : {zm::kCrcE, zm::kCrcG, zm::kCrcQ, zm::kCrcW}) {
      for (std::size_t step : {std::size_t{1}, std::size_t{5000}}) {
        SCOPED_TRACE(testing::Message() << "crc32 " << crc32 << " end " << end << " step " << step);
        const std::string line = framed(data, crc32, end);
        EXPECT_EQ(readBack(line, crc32, step), SubpacketRead::complete);
        EXPECT_EQ(dataRead(), data);
        EXPECT_EQ(reader.frameEnd, end);
      }
    }
  }
  EXPECT_EQ(readBack(framed("", true, zm::kCrcE), true, 1), SubpacketRead::complete) << "an empty subpacket";
  EXPECT_EQ(reader.length, 0);
}

TEST_F(SubpacketReaderTest, DamageCancelsAndOverlongDataAreTold) {
  const std::string data = awkwardBytes(300);
  for (bool crc32 : {true, false}) {
    std::string line = framed(data, crc32, zm::kCrcG);
    line[100] = static_cast<char>(line[100] ^ 0x04);
    EXPECT_EQ(readBack(line, crc32, 64), SubpacketRead::badCrc) << crc32;
    line = framed(data, crc32, zm::kCrcG);
    line[line.size() - 1] = static_cast<char>(line.back() ^ 0x01);
    EXPECT_EQ(readBack(line, crc32, 64), SubpacketRead::badCrc) << "a damaged CRC, crc32 " << crc32;
  }
  EXPECT_EQ(readBack("abc\x18\x18\x18\x18\x18", true, 1), SubpacketRead::cancelled);
  EXPECT_EQ(readBack(std::string(transfer::kMaxSubpacketLength + 1, 'x'), true, 4096), SubpacketRead::tooLong);
  // Flow control a line let through is no data.
  std::string line = framed("plain", true, zm::kCrcE);
  line.insert(2, "\x11\x93");
  EXPECT_EQ(readBack(line, true, 3), SubpacketRead::complete);
  EXPECT_EQ(dataRead(), "plain");
}

}  // namespace
