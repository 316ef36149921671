/*
 * Pins the exact bytes that the sender puts on the line for headers, data subpackets and a cancel,
 * and the rule for which bytes are escaped. A frame is set up in the record's fields, sent, and
 * fetched with sent(). escapeByte leaves the last byte it produced in lastSentByte, so its answer
 * for a carriage return hangs on the byte before. A second fixture holds CTS low to keep output
 * waiting in the port and checks how the byte counts allow for it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "transfer/zmodem.h"
#include "zmodem_line.h"

namespace {

using transfer::ZmodemRecord;
using transfer_test::ZmodemLineTest;
namespace zm = transfer::zm;

std::string escaped(ZmodemRecord& record, uint8_t byte) {
  uint8_t out[2];
  uint8_t length = transfer::escapeByte(record, byte, out);
  return std::string(reinterpret_cast<char*>(out), length);
}

TEST(ZmodemEscapeTest, EveryByteClass) {
  const std::set<int> flowAndEscape = {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93};
  for (bool controls : {false, true}) {
    for (int b = 0; b < 256; ++b) {
      ZmodemRecord record;
      record.escapeControls = controls;
      // The mask 0x60 picks out 0x00 to 0x1F and 0x80 to 0x9F. An escaped byte goes out as 0x18
      // and the byte with bit 0x40 flipped, so 0x11 becomes 0x18 0x51 and leaves 0x51 in
      // lastSentByte.
      bool escape = flowAndEscape.count(b) > 0 || (controls && (b & 0x60) == 0);
      std::string want = escape ? std::string{char(zm::kDle), char(b ^ 0x40)} : std::string(1, char(b));
      EXPECT_EQ(escaped(record, static_cast<uint8_t>(b)), want) << "byte " << b << " controls " << controls;
      EXPECT_EQ(record.lastSentByte, static_cast<uint8_t>(want.back()));
    }
  }
}

// The high bit is ignored in both bytes, so 0xC0 counts as "@" and 0x8D as a carriage return.
TEST(ZmodemEscapeTest, CarriageReturnAfterAtSign) {
  struct Case {
    uint8_t before, byte;
    bool escape;
  };
  for (const Case& c : {Case{0x40, 0x0D, true}, Case{0xC0, 0x8D, true}, Case{0x40, 0x8D, true},
                        Case{0xC0, 0x0D, true}, Case{0x41, 0x0D, false}, Case{0x40, 0x0E, false}}) {
    ZmodemRecord record;
    escaped(record, c.before);
    EXPECT_EQ(escaped(record, c.byte).size(), c.escape ? 2u : 1u) << int(c.before) << " " << int(c.byte);
  }
}

TEST_F(ZmodemLineTest, HexHeaders) {
  struct Case {
    uint8_t type;
    std::array<uint8_t, 4> data;
    std::string wire;
  };
  for (const Case& c : {
           Case{zm::kRqInit,
                {0, 0, 0, 0},
                std::string("**\x18"
                            "B00000000000000\r\x8a\x11")},
           Case{zm::kRPos,
                {0x78, 0x56, 0x34, 0x12},
                std::string("**\x18"
                            "B09785634127886\r\x8a\x11")},
           // ZFIN and ZACK end without XON.
           Case{zm::kFin,
                {0, 0, 0, 0},
                std::string("**\x18"
                            "B0800000000022d\r\x8a")},
           Case{zm::kAck,
                {1, 2, 3, 4},
                std::string("**\x18"
                            "B0301020304e3d1\r\x8a")},
       }) {
    zm->crc32ThisFrame = true;  // a hex header is CRC-16 whatever the frame before
    zm->txHeaderData = c.data;
    transfer::sendHexHeader(*zm, c.type);
    EXPECT_EQ(sent(), c.wire) << int(c.type);
    EXPECT_EQ(zm->lastFrameType, c.type);
    EXPECT_TRUE(zm->crc32ThisFrame);
  }
}

TEST_F(ZmodemLineTest, BinaryHeaders) {
  zm->txHeaderData = {0x18, 0x11, 0x00, 0x80};
  transfer::sendBinaryHeader(*zm, zm::kData);
  EXPECT_EQ(sent(), std::string("\x2a\x18\x43\x0a\x18\x58\x18\x51\x00\x80\xab\xda\x63\xe9", 14));

  zm->crc32Allowed = false;
  // 1000 is 0x3E8 and travels low byte first: e8 03 00 00.
  zm->txHeaderData = transfer::headerValue(1000);
  transfer::sendBinaryHeader(*zm, zm::kEof);
  EXPECT_EQ(sent(), std::string("\x2a\x18\x41\x0b\xe8\x03\x00\x00\xb4\x86", 10));
  EXPECT_EQ(zm->lastFrameType, zm::kEof);
}

TEST_F(ZmodemLineTest, DataSubpackets) {
  const std::string data("AB\x18\x7f\xff\x11");
  struct Case {
    bool crc32;
    uint8_t end;
    std::string payload, wire;
  };
  // The end byte follows a bare 0x18 and is not altered; then come four CRC bytes or two, escaped
  // like data. Of the ends tried here, kCrcW alone is followed by 0x11.
  for (const Case& c : {
           Case{true, zm::kCrcW, data, "\x41\x42\x18\x58\x7f\xff\x18\x51\x18\x6b\x70\xc9\x6d\x69\x11"},
           Case{false, zm::kCrcG, data, "\x41\x42\x18\x58\x7f\xff\x18\x51\x18\x69\x16\x9f"},
           // An empty last block: the end and the CRC only (here an escaped CRC byte).
           Case{true, zm::kCrcE, "", "\x18\x68\xe7\x06\x6b\x18\xd1"},
           Case{false, zm::kCrcE, "", "\x18\x68\xed\xae"},
       }) {
    zm->crc32Allowed = c.crc32;
    zm->frameEnd = c.end;
    std::copy(c.payload.begin(), c.payload.end(), zm->dataBuffer.begin());
    zm->dataLength = static_cast<uint16_t>(c.payload.size());
    transfer::ProtocolRecord& p = *zm->protocol;
    p.filePosition = 100;
    p.bytesTransferred = 100;
    p.bytesRemaining = 50;
    p.statusDue = false;
    transfer::buildSubpacket(*zm, zm->dataBuffer.data(), zm->dataLength);
    transfer::sendSubpacket(*zm);
    EXPECT_EQ(sent(), c.wire) << int(c.end) << " crc32 " << c.crc32;
    int32_t length = static_cast<int32_t>(c.payload.size());
    // The counts move by the payload and not by the bytes on the line: six bytes give 106, 106 and
    // 44, while an empty block moves nothing and yet makes a status due.
    EXPECT_EQ(p.filePosition, 100 + length);
    EXPECT_EQ(p.bytesTransferred, 100 + length);
    EXPECT_EQ(p.bytesRemaining, 50 - length);
    EXPECT_TRUE(p.statusDue);
  }
}

// Each 0x18 becomes two bytes, the worst case, and the block then fills the work buffer to its
// last byte. Raising kMaxDataLength therefore needs a work buffer that grows by twice as much.
TEST_F(ZmodemLineTest, AFullBlockOfEscapedBytesFitsTheWorkBuffer) {
  zm->dataBuffer.fill(zm::kDle);
  transfer::buildSubpacket(*zm, zm->dataBuffer.data(), transfer::kMaxDataLength);
  EXPECT_EQ(zm->escapedLength, transfer::kWorkBufferSize);
}

TEST_F(ZmodemLineTest, CancelSendsCansAndBackspaces) {
  transfer::sendCancel(*zm);
  EXPECT_EQ(comm::getCommStatus(), transfer::zmodem_status::kCancelled);
  EXPECT_EQ(sent(), std::string(8, '\x18') + std::string(10, '\b'));
}

}  // namespace

// Output held in the port's ring: the receiver holds CTS low.
class HeldOutputTest : public ZmodemLineTest {
 protected:
  void queue(uint16_t bytes) {
    comm::enableHardwareFlow(port, 4000, 3000, comm::hardware_flow::kSendWhileCts);
    line().setCts(false);
    // Lets the port see the low CTS before the block is queued; otherwise more of it could leave.
    support::pump();
    std::string block(bytes, 'x');
    uint16_t queued = 0;
    comm::putBlock(port, reinterpret_cast<const uint8_t*>(block.data()), bytes, queued);
    ASSERT_EQ(queued, bytes);
    support::pump();
    ASSERT_GE(comm::outputCount(port), bytes - 16);  // at most a FIFO's worth has left
  }
};

TEST_F(HeldOutputTest, BytesTransferredLeaveOutWhatWaitsInThePort) {
  transfer::ProtocolRecord& p = *zm->protocol;
  p.blockLength = 1024;
  p.blockOverhead = 10;
  p.bytesTransferred = 5000;
  EXPECT_EQ(transfer::getBytesTransferred(&p), 5000);  // nothing waits
  queue(3000);
  uint16_t waiting = comm::outputCount(port);
  // About 3000 waiting bytes hold two whole blocks of 1024, whose 2 * 10 bytes of overhead are not
  // file data. With exactly 3000 waiting, 5000 - 2980 = 2020 count as transferred, and 1980 of
  // 4000 remain.
  EXPECT_EQ(transfer::getBytesTransferred(&p), 5000 - (waiting - 2 * 10));
  p.fileSize = 4000;
  EXPECT_EQ(transfer::getBytesRemaining(&p), 4000 - (5000 - (waiting - 2 * 10)));
  // More is waiting than was counted, so the result stops at 0 instead of going negative.
  p.bytesTransferred = 1000;
  EXPECT_EQ(transfer::getBytesTransferred(&p), 0);
  EXPECT_EQ(transfer::getBytesRemaining(&p), 4000);
}

TEST_F(HeldOutputTest, CancelDropsWhatWaitsAndGivesUpOnAHeldLine) {
  transfer::ProtocolRecord& p = *zm->protocol;
  p.blockLength = 1024;
  p.blockOverhead = 10;
  p.bytesTransferred = 5000;
  queue(3000);
  uint16_t waiting = comm::outputCount(port);
  // Discards what had already left the port, so that the last check sees the cancel bytes alone.
  line().takeSent();
  transfer::sendCancel(*zm);
  // The drain's time-out on the held line gives way to the cancel.
  EXPECT_EQ(comm::getCommStatus(), transfer::zmodem_status::kCancelled);
  // Bytes dropped from the ring did not reach the receiver, so the count falls by them, less their
  // overhead. waiting had to be read before the cancel emptied the ring.
  EXPECT_EQ(p.bytesTransferred, 5000 - (waiting - 2 * 10));
  line().setCts(true);
  support::pump();
  EXPECT_EQ(sent(), std::string(8, '\x18') + std::string(10, '\b'));
}
