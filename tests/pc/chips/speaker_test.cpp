// The PC speaker: timer channel 2's count and port 61h's gate and data bits.
#include "pc/chips/speaker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace {

using pc::Speaker;
using pc::Tone;

// Each test drives a fresh Speaker through port writes: a control word to 43h, the count's bytes
// to 42h, and the gate and data bits to 61h. The checks then compare the sounding state and pitch,
// the bytes read back, or the log of tones. The order of writes matters, because a control word
// for channel 2 starts a new count and half a count gives no sound.
struct Write {
  uint16_t port;
  uint8_t value;
};

TEST(SpeakerTest, SoundsWhileGateAndDataAreSetWithACount) {
  const struct {
    const char* what;
    std::vector<Write> writes;
    bool sounding;
    unsigned hertz;
  } cases[] = {
      {"nothing yet", {}, false, 0},
      {"count, low then high, and both bits",
       {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}}, true, Speaker::kTimerHertz / 0x04A9},
      {"the gate alone", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x01}}, false, 0},
      {"the data bit alone", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x02}}, false, 0},
      {"bits without a count", {{0x61, 0x03}}, false, 0},
      {"a count of 0 is the lowest pitch", {{0x43, 0xB6}, {0x42, 0}, {0x42, 0}, {0x61, 0x03}}, true,
       Speaker::kTimerHertz / 0x10000},
      {"half a count is no count", {{0x43, 0xB6}, {0x42, 0xA9}, {0x61, 0x03}}, false, 0},
      {"low byte only", {{0x43, 0x96}, {0x42, 0x80}, {0x61, 0x03}}, true, Speaker::kTimerHertz / 0x80},
      {"another channel's control word leaves channel 2 alone",
       {{0x43, 0xB6}, {0x42, 0x00}, {0x42, 0x10}, {0x43, 0x36}, {0x42, 0x01}, {0x61, 0x03}}, true,
       Speaker::kTimerHertz / 0x1000},
      {"bits cleared again", {{0x43, 0xB6}, {0x42, 0xA9}, {0x42, 0x04}, {0x61, 0x03}, {0x61, 0x00}}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Speaker speaker;
    for (const Write& write : c.writes) speaker.write(write.port, write.value);
    EXPECT_EQ(speaker.sounding(), c.sounding);
    // The pitch is compared only while the speaker sounds, so the 0 in the silent rows is a filler
    // and not an expected value.
    if (c.sounding) {
      EXPECT_EQ(speaker.hertz(), c.hertz);
    }
  }
}

TEST(SpeakerTest, CountAndPortReadBackAsWritten) {
  Speaker speaker;
  speaker.write(0x43, 0xB6);
  speaker.write(0x42, 0x34);
  speaker.write(0x42, 0x12);
  speaker.write(0x61, 0x4D);
  EXPECT_EQ(speaker.read(0x42), 0x34);
  EXPECT_EQ(speaker.read(0x42), 0x12);
  EXPECT_EQ(speaker.read(0x61), 0x4D);
}

TEST(SpeakerTest, LogsEachToneWithTheTimeItSounded) {
  Speaker speaker;
  const auto play = [&](uint16_t count, unsigned milliseconds) {
    speaker.write(0x43, 0xB6);
    // The cast keeps the low byte and the shift gives the high one: 2982 is 0BA6h, so A6h goes out
    // first, then 0Bh.
    speaker.write(0x42, static_cast<uint8_t>(count));
    speaker.write(0x42, static_cast<uint8_t>(count >> 8));
    speaker.write(0x61, 0x03);
    speaker.soundedFor(milliseconds);
  };
  play(2982, 150);
  play(3977, 100);  // a new pitch while sounding: a new tone
  play(3977, 20);   // the same pitch again: the tone goes on
  speaker.write(0x61, 0x00);
  speaker.soundedFor(500);  // silence is no tone
  play(2982, 5);
  // The two runs at 3977 add up to 100 + 20 = 120 ms in one entry. The second 2982 gets an entry
  // of its own because another tone and a silence lie between.
  const std::deque<Tone> expected{{Speaker::kTimerHertz / 2982, 150},
                                  {Speaker::kTimerHertz / 3977, 120},
                                  {Speaker::kTimerHertz / 2982, 5}};
  EXPECT_EQ(speaker.tones(), expected);
}

}  // namespace
