/*
 * Checks the readable text made from ZMODEM headers and from the file information that follows a
 * ZFILE. Each table row gives a frame type with its four data bytes and the exact text expected.
 */
#include "transfer/frame_names.h"

#include <gtest/gtest.h>

#include "transfer/zmodem.h"

namespace {

using transfer::describeHeader;
using transfer::headerValue;

TEST(FrameNamesTest, HeadersReadWithTheirTypesField) {
  struct Case {
    uint8_t type;
    std::array<uint8_t, 4> data;
    const char* shown;
  };
  // ZRINIT takes its buffer size from the first two bytes, low byte first (00 04 is 1024), and its
  // flags from the last. ZFILE shows its flag bytes from last to first, and ZSKIP leaves out its
  // value. A type without a name is shown by its number.
  const Case cases[] = {
      {transfer::zm::kRqInit, {0, 0, 0, 0}, "ZRQINIT"},
      {transfer::zm::kRInit, {0x00, 0x04, 0, 0x23}, "ZRINIT flags 23h, buffer 1024"},
      {transfer::zm::kFile, {0, 0, transfer::kManagementNewer, 0}, "ZFILE flags 00h 05h 00h 00h"},
      {transfer::zm::kRPos, headerValue(70000), "ZRPOS 70000"},
      {transfer::zm::kData, headerValue(4096), "ZDATA at 4096"},
      {transfer::zm::kEof, headerValue(12000), "ZEOF 12000"},
      {transfer::zm::kAck, headerValue(2048), "ZACK 2048"},
      {transfer::zm::kSkip, headerValue(99), "ZSKIP"},
      {transfer::zm::kFin, {0, 0, 0, 0}, "ZFIN"},
      {transfer::zm::kCancelFrame, {0, 0, 0, 0}, "ZCAN"},
      {19, {0, 0, 0, 0}, "ZSTDERR"},
      {20, {0, 0, 0, 0}, "frame type 20"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeHeader(c.type, c.data), c.shown);
}

TEST(FrameNamesTest, AFileSubpacketGivesItsNameAndSize) {
  using namespace std::string_view_literals;
  // The literal is split after \0 because the digits behind it would otherwise join the octal
  // escape. The sv suffix keeps the zero bytes in the length.
  EXPECT_EQ(transfer::describeFileInfo("file.txt\0"
                                       "3000 015316616444\0"sv),
            "name file.txt, size 3000");
  EXPECT_EQ(transfer::describeFileInfo("a.zip\0"
                                       "12\0"sv),
            "name a.zip, size 12");
  EXPECT_EQ(transfer::describeFileInfo("bare\0"sv), "name bare");
  // With no zero byte to end it, the whole text is taken as the name.
  EXPECT_EQ(transfer::describeFileInfo("cut off"sv), "name cut off");
}

}  // namespace
