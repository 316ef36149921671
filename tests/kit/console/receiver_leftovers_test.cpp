// What the caller's receiver sends after a transfer is kept from the keys;
// what the caller types comes through, from the first byte.
#include "kit/console/receiver_leftovers.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/tick_timer.h"
#include "machine_harness.h"
#include "pc/io/io.h"

namespace {

// rz's request to go back to 0x4c00 as it sends it: a hex header, CR, LF
// with the high bit, XON.
const std::string kHexRpos = std::string("**\x18" "B0900004c00a3f1\r\x8a\x11");
// A binary header with CRC-32 (an escaped byte among its data), and
// rz's cancel sequence.
const std::string kBinaryHeader = std::string("*\x18" "C\x0b\x18\x58\x00\x00\x00\x01\x02\x03\x04", 13);
const std::string kCancel = std::string(10, '\x18') + std::string(10, '\b');

class ReceiverLeftoversTest : public ::testing::Test {
 protected:
  void SetUp() override { support::startTestMachine(); }

  // The keys the bytes give after a transfer, fed one by one, once what is
  // held has had its moment to come out.
  std::string keysAfterTransfer(const std::string& bytes) {
    leftovers.expect();
    std::string keys;
    uint8_t key = 0;
    for (char ch : bytes) {
      leftovers.take(static_cast<uint8_t>(ch));
      while (leftovers.nextKey(key)) keys += static_cast<char>(key);
    }
    const int32_t until = comm::currentTicks() + 18;
    while (comm::currentTicks() < until) {
      pc::idle();
      while (leftovers.nextKey(key)) keys += static_cast<char>(key);
    }
    return keys;
  }

  kit::ReceiverLeftovers leftovers;
};

TEST_F(ReceiverLeftoversTest, TheReceiversTrafficIsNoKeyButTheCallersTypingIs) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string keys;
  };
  for (const Case& c : {
           Case{"requests to go back, then the caller's Enter", kHexRpos + kHexRpos + "\r", "\r"},
           Case{"a cancel, a binary header and a hex one", kCancel + kBinaryHeader + kHexRpos + "x", "x"},
           Case{"a hex header whose LF and XON were lost", std::string("**\x18" "B0800000000022d") + "\r", ""},
           Case{"typing from the first key", "\r\r", "\r\r"},
           Case{"a CR that follows no header", std::string(3, '\x18') + "\r", "\r"},
           Case{"a star the caller typed, alone", "*", "*"},
           Case{"a star and what follows it", "*1", "*1"},
           Case{"a header start that goes wrong", std::string("**\x18" "B09z"), std::string("**\x18" "B09z")},
           Case{"traffic after the first key is the caller's", "a" + kHexRpos, "a" + kHexRpos},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keysAfterTransfer(c.bytes), c.keys);
  }
}

TEST_F(ReceiverLeftoversTest, BeforeAnyTransferEveryByteIsAKey) {
  leftovers.take('*');
  leftovers.take('\r');
  uint8_t key = 0;
  std::string keys;
  while (leftovers.nextKey(key)) keys += static_cast<char>(key);
  EXPECT_EQ(keys, "*\r");
}

}  // namespace
