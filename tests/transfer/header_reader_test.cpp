/*
 * Feeds bytes to the ZMODEM header reader and checks the result of each reading step, the decoded
 * type and data, and the error count. One table covers hex and binary headers with noise, flow
 * control, escapes, damage and cancels. The other tests cover what must survive between steps: a
 * header split over many calls or over seconds, and a hunt that continues after a bad CRC. Headers
 * built by the sending side are also read back.
 */
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <string>

#include "pc/board/machine.h"
#include "transfer/zmodem.h"
#include "zmodem_line.h"

namespace {

using transfer_test::ZmodemLineTest;
namespace zm = transfer::zm;
using transfer::HeaderRead;

// What a real receiver answers a sender's first frame with: ZRINIT, full
// duplex, overlapped I/O and CRC-32.
const std::string kReceiverInit(
    "**\x18"
    "B0100000023be50\r\x8a\x11");
// The explicit length keeps the zero bytes. 18 58 and 18 51 are escaped bytes: the second of each
// pair has bit 40h flipped, so they stand for 18 and 11. The last four bytes are the CRC.
const std::string kBinary32Data("\x2a\x18\x43\x0a\x18\x58\x18\x51\x00\x80\xab\xda\x63\xe9", 14);
// The position is sent low byte first: e8 03 00 00 is 1000. The last two bytes are the CRC-16.
const std::string kBinary16Eof("\x2a\x18\x41\x0b\xe8\x03\x00\x00\xb4\x86", 10);

// The type and data are compared only when read is complete; other cases fill them with 0 and
// kNone.
struct ReadCase {
  const char* what;
  std::string input;
  HeaderRead read;
  uint8_t type;
  std::array<uint8_t, 4> data;
};

class HeaderReaderTest : public ZmodemLineTest, public ::testing::WithParamInterface<ReadCase> {};

// Only a bad CRC adds to the error count. A cancel, a stray subpacket end or plain noise leaves it
// at 0.
TEST_P(HeaderReaderTest, Reads) {
  const ReadCase& c = GetParam();
  receive(c.input);
  EXPECT_EQ(readOnce(), c.read);
  if (c.read == HeaderRead::complete) {
    EXPECT_EQ(zm->rxFrameType, c.type);
    EXPECT_EQ(zm->rxHeaderData, c.data);
    EXPECT_EQ(zm->lastFrameType, c.type);
  }
  EXPECT_EQ(zm->protocol->totalErrors, c.read == HeaderRead::badCrc ? 1 : 0);
}

const std::array<uint8_t, 4> kInitData{0, 0, 0, 0x23};
const std::array<uint8_t, 4> kNone{};

// The damaged headers differ from good ones in a single digit or byte, such as 80 made 81, so only
// the CRC can reject them. Flow control characters are dropped both between the pads and inside a
// binary header, also with the high bit set (93h). Five CANs in a row cancel, but another
// character starts the count again, so four, an x and four more do not.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HeaderReaderTest,
    ::testing::Values(
        ReadCase{"receiver init", kReceiverInit, HeaderRead::complete, zm::kRInit, kInitData},
        ReadCase{"line noise first", "rz\r\n\x7f\xff garbage **" + kReceiverInit, HeaderRead::complete,
                 zm::kRInit, kInitData},
        ReadCase{"several pads", "*****" + kReceiverInit.substr(1), HeaderRead::complete, zm::kRInit,
                 kInitData},
        ReadCase{"pad with its high bit", "\xaa" + kReceiverInit.substr(1), HeaderRead::complete, zm::kRInit,
                 kInitData},
        ReadCase{"flow control while hunting", "*\x11*\x13" + kReceiverInit.substr(2), HeaderRead::complete,
                 zm::kRInit, kInitData},
        ReadCase{"binary CRC-32", kBinary32Data, HeaderRead::complete, zm::kData, {0x18, 0x11, 0x00, 0x80}},
        ReadCase{"binary CRC-32 with flow control inside",
                 kBinary32Data.substr(0, 4) + "\x11\x93" + kBinary32Data.substr(4),
                 HeaderRead::complete,
                 zm::kData,
                 {0x18, 0x11, 0x00, 0x80}},
        ReadCase{"binary CRC-16", kBinary16Eof, HeaderRead::complete, zm::kEof, {0xe8, 0x03, 0, 0}},
        ReadCase{"escaped 0x7F and 0xFF",
                 std::string("\x2a\x18\x41\x09\x18\x6c\x18\x6d\x00\x00\xf1\x84", 12),
                 HeaderRead::complete,
                 zm::kRPos,
                 {0x7f, 0xff, 0, 0}},
        // Only lower-case digits are hex digits.
        ReadCase{"upper-case hex digits",
                 "**\x18"
                 "B0100000023BE50\r\x8a",
                 HeaderRead::badCrc, 0, kNone},
        ReadCase{"corrupt hex header",
                 "**\x18"
                 "B0100000024be50\r\x8a",
                 HeaderRead::badCrc, 0, kNone},
        ReadCase{"corrupt binary CRC-32", kBinary32Data.substr(0, 9) + "\x81" + kBinary32Data.substr(10),
                 HeaderRead::badCrc, 0, kNone},
        ReadCase{"corrupt binary CRC-16", kBinary16Eof.substr(0, 4) + "\xe9" + kBinary16Eof.substr(5),
                 HeaderRead::badCrc, 0, kNone},
        ReadCase{"subpacket end inside a header",
                 std::string("*\x18"
                             "A\x18h",
                             5),
                 HeaderRead::frameEnd, 0, kNone},
        ReadCase{"five CANs", std::string(5, '\x18'), HeaderRead::cancelled, 0, kNone},
        ReadCase{"four CANs and another character, twice", "\x18\x18\x18\x18x\x18\x18\x18\x18",
                 HeaderRead::none, 0, kNone},
        ReadCase{"garbage only", "\x01\x02 not a header * \x18 Z **\x18Q", HeaderRead::none, 0, kNone},
        ReadCase{"truncated", kReceiverInit.substr(0, 10), HeaderRead::none, 0, kNone}),
    [](const ::testing::TestParamInfo<ReadCase>& info) {
      // Test names may hold only letters, digits and underscores, so "five CANs" becomes
      // five_CANs. Two descriptions must not become the same name.
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The reader has to keep its place between calls: each step but the completing one must report
// none, neither an error nor an early result.
TEST_F(ZmodemLineTest, AHeaderArrivesOneCharacterAStep) {
  for (const std::string& header : {kReceiverInit, kBinary32Data, kBinary16Eof}) {
    // The previous header's state must not carry over into the next one.
    zm->headerState = transfer::HeaderState::hunting;
    HeaderRead status = HeaderRead::none;
    // The loop stops at completion, so bytes of the header after that point are not sent.
    for (std::size_t i = 0; i < header.size() && status != HeaderRead::complete; ++i) {
      receive(header.substr(i, 1));
      status = readOnce();
      if (status != HeaderRead::complete) {
        EXPECT_EQ(status, HeaderRead::none) << i;
      }
    }
    EXPECT_EQ(status, HeaderRead::complete);
    EXPECT_EQ(zm->rxFrameType, static_cast<uint8_t>(header == kReceiverInit   ? zm::kRInit
                                                    : header == kBinary32Data ? zm::kData
                                                                              : zm::kEof));
  }
}

// Both headers are waiting at once. The first step stops at the bad CRC and leaves the rest
// unread, so the second step finds the good header, and the error is counted once.
TEST_F(ZmodemLineTest, TheHuntGoesOnAfterABadHeader) {
  receive(
      "**\x18"
      "B0100000024be50\r\x8a\x11" +
      kReceiverInit);
  EXPECT_EQ(readOnce(), HeaderRead::badCrc);
  EXPECT_EQ(readOnce(), HeaderRead::complete);
  EXPECT_EQ(zm->rxFrameType, zm::kRInit);
  EXPECT_EQ(zm->protocol->totalErrors, 1);
}

// With stripErrorClass set, the bad CRC shows up in the comm status as plain 9915.
TEST_F(ZmodemLineTest, TheErrorClassIsStrippedWhileATransferRuns) {
  port->stripErrorClass = true;
  receive(
      "**\x18"
      "B0100000024be50\r\x8a");
  EXPECT_EQ(readOnce(), HeaderRead::badCrc);
  EXPECT_EQ(comm::getCommStatus(), 9915);
}

TEST_F(ZmodemLineTest, OurOwnHeadersReadBack) {
  struct Case {
    bool hex, crc32;
    uint8_t type;
    std::array<uint8_t, 4> data;
  };
  // The data bytes are mostly control characters, some with the high bit set, which the sender may
  // have to escape and the reader must restore.
  for (const Case& c :
       {Case{true, false, zm::kRqInit, {0, 0, 0, 0}}, Case{true, false, zm::kRPos, {0x18, 0x11, 0x13, 0x91}},
        Case{false, true, zm::kData, {0x7f, 0xff, 0x0d, 0x93}},
        Case{false, false, zm::kEof, {0x90, 0x10, 0x40, 0x8d}},
        Case{false, true, zm::kFile, {0x18, 0x18, 0x18, 0x18}}}) {
    // One flag sets both options, so the CRC-32 cases also run with control characters escaped.
    zm->crc32Allowed = c.crc32;
    zm->escapeControls = c.crc32;
    zm->txHeaderData = c.data;
    c.hex ? transfer::sendHexHeader(*zm, c.type) : transfer::sendBinaryHeader(*zm, c.type);
    zm->headerState = transfer::HeaderState::hunting;
    // What was just sent comes back as input, so writer and reader must agree on format, escapes
    // and CRC.
    receive(sent());
    EXPECT_EQ(readOnce(), HeaderRead::complete) << int(c.type);
    EXPECT_EQ(zm->rxFrameType, c.type);
    EXPECT_EQ(zm->rxHeaderData, c.data);
  }
}

// The reader never waits: a header whose second half comes seconds later,
// as over a slow or stalled line, is finished when it arrives.
TEST_F(ZmodemLineTest, AHeaderResumesWhenItsRestArrivesLater) {
  constexpr int64_t kLater = 5'000'000;  // half the handshake time-out
  // The cut falls after the first escaped pair, so the type and one data byte have already been
  // decoded when the bytes run out.
  receive(kBinary32Data.substr(0, 6));
  line().peerSendsAt(run.config.clock.startLocalMicros + kLater, kBinary32Data.substr(6));
  EXPECT_EQ(readOnce(), HeaderRead::none);
  // Ten seconds pass, well beyond the five after which the rest was due.
  pc::sleepLocal(2 * kLater);
  EXPECT_EQ(line().unread(), 0u);
  EXPECT_EQ(readOnce(), HeaderRead::complete);
  EXPECT_EQ(zm->rxFrameType, zm::kData);
}

}  // namespace
