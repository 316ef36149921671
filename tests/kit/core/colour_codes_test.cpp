/*
 * Checks the two translators that turn colour codes within a text into terminal escape sequences:
 * pipe codes, "|" with two digits, and @X codes, "@X" with a background digit and a hexadecimal
 * foreground digit. Both change a pc::Text in place, which the fixture's helpers wrap as string
 * in, string out. The result also depends on the shared door state: the ansiEnabled flag and the
 * four colour sequences of the host configuration. With ANSI off a code vanishes, while text that
 * merely resembles one stays in either mode.
 */
#include "kit/core/colour_codes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "kit/core/door_state.h"
#include "kit/core/host_files.h"
#include "machine_harness.h"
#include "pc/io/io.h"

namespace {

// A digit's index is its foreground value, so 'E' is 14; the terminating zero ends the loop that
// walks this by pointer.
constexpr char kHexDigits[] = "0123456789ABCDEF";

class ColourCodesTest : public ::testing::Test {
 protected:
  // The reset comes before the settings, so that they hold when the test body starts and nothing
  // is carried over from the test before.
  void SetUp() override {
    support::startTestMachine();
    kit::resetDoorState();
    kit::doorState().ansiEnabled = true;
    // Markers such as {colour2} are no real escape sequences; they show in the output which of the
    // four configured entries, numbered from 1, a code has picked.
    for (int n = 1; n <= 4; ++n) {
      kit::doorState().hostConfig.setColourSequence(n, "{colour" + std::to_string(n) + "}");
    }
  }

  // Uses whatever ansiEnabled is at the time of the call, so a test sets the flag first and may
  // then translate the same text in both modes.
  static std::string pipeCodes(std::string_view text) {
    pc::Text translated(text);
    kit::translatePipeCodes(translated);
    return translated.str();
  }
  static std::string atCodes(std::string_view text) {
    pc::Text translated(text);
    kit::translateAtCodes(translated);
    return translated.str();
  }
  static std::string repeated(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
  }
};

// One input with the result expected in each mode; a look-alike has the same text in all three
// fields.
struct PipeCase {
  const char* text;
  const char* withAnsi;
  const char* withoutAnsi;
};

// The numbers follow the PC's colour order, where blue is 1, while ANSI has blue as 4: |09 is 8 +
// 1, bright blue, and gives 1;34, and the background code |41 gives 44. From 20 on the same
// foregrounds come with blinking, so |29 is |09 with 5 in front.
TEST_F(ColourCodesTest, PipeCodesWithAnsiOnAndOff) {
  const PipeCase cases[] = {
      {"|15Hello|07", "\x1B[0;1;37mHello\x1B[0;37m", "Hello"},
      {"|00", "\x1B[0;30m", ""},
      {"|09x", "\x1B[0;1;34mx", "x"},
      {"|14", "\x1B[0;1;33m", ""},
      {"|20", "\x1B[5;30m", ""},
      {"|29", "\x1B[5;1;34m", ""},
      {"|35", "\x1B[5;1;37m", ""},
      {"|40", "\x1B[40m", ""},
      {"|41[FAST]", "\x1B[44m[FAST]", "[FAST]"},
      {"|47", "\x1B[47m", ""},
      {"|51|52|53|54", "{colour1}{colour2}{colour3}{colour4}", ""},
      // Unassigned numbers are removed.
      {"a|16|19|36|39|48|50|55|59b", "ab", "ab"},
      // Look-alikes pass unchanged.
      {"|6", "|6", "|6"},
      {"x|1", "x|1", "x|1"},
      {"|", "|", "|"},
      {"|a1", "|a1", "|a1"},
      {"|1a", "|1a", "|1a"},
      {"|60|99", "|60|99", "|60|99"},
      {"a | b", "a | b", "a | b"},
      // A code's "|" is found only once; a code is never read twice.
      {"||15", "|\x1B[0;1;37m", "|"},
      {"|1|07", "|1\x1B[0;37m", "|1"},
      {"|15 SLOW ", "\x1B[0;1;37m SLOW ", " SLOW "},
  };
  // The flag is set again at the start of each pass because the second half of the pass before
  // left it off.
  for (const PipeCase& c : cases) {
    kit::doorState().ansiEnabled = true;
    EXPECT_EQ(pipeCodes(c.text), c.withAnsi) << c.text;
    kit::doorState().ansiEnabled = false;
    EXPECT_EQ(pipeCodes(c.text), c.withoutAnsi) << c.text;
  }
}

// Covers the unassigned numbers too: all 60 are taken out, whether or not they have a colour.
TEST_F(ColourCodesTest, EveryPipeCodeIsRemovedWithAnsiOff) {
  kit::doorState().ansiEnabled = false;
  for (int n = 0; n <= 59; ++n) {
    // Always two digits, with a leading zero below 10, as in |07; the a and b around the code show
    // that neither neighbour is lost with it.
    const std::string code = "|" + std::string(1, static_cast<char>('0' + n / 10)) +
                             static_cast<char>('0' + n % 10);
    EXPECT_EQ(pipeCodes("a" + code + "b"), "ab") << code;
  }
}

// A three-character code grows to nine, so 85 codes (255 characters) would need 765. The cut falls
// at 255 even within a sequence: 28 whole ones make 252 and three characters of the next remain.
// In the second text 249 + 6 reaches the limit, and xyz is lost.
TEST_F(ColourCodesTest, PipeCodesGrowingPast255AreCut) {
  const std::string white = "\x1B[0;1;37m";
  EXPECT_EQ(pipeCodes(repeated("|15", 85)), repeated(white, 85).substr(0, 255));
  EXPECT_EQ(pipeCodes(std::string(249, 'a') + "|15xyz"), std::string(249, 'a') + white.substr(0, 6));
}

TEST_F(ColourCodesTest, DefaultColourSequencesWithoutConfiguration) {
  // Removes the markers from SetUp, so that the sequences seen below are those of
  // fillDefaultColours.
  kit::doorState().hostConfig.clear();
  kit::fillDefaultColours();
  EXPECT_EQ(pipeCodes("|51|52|53|54"), "\x1B[0;37m\x1B[0;1;34m\x1B[0;1;37m\x1B[0;34m");
  // The @X codes share the four entries with the pipe codes: @X91 gives what |51 gave.
  EXPECT_EQ(atCodes("@X91"), "\x1B[0;37m");
}

// Every @X code by background row and foreground digit; 95..9F stand for
// nothing.
const char* const kAtCodeSequences[10][16] = {
    {// @X00 .. @X0F
     "\x1B[0m\x1B[0;30m", "\x1B[0m\x1B[0;34m", "\x1B[0m\x1B[0;32m", "\x1B[0m\x1B[0;36m",
     "\x1B[0m\x1B[0;31m", "\x1B[0m\x1B[0;35m", "\x1B[0m\x1B[0;33m", "\x1B[0m\x1B[0;37m",
     "\x1B[0m\x1B[1;30m", "\x1B[0m\x1B[1;34m", "\x1B[0m\x1B[1;32m", "\x1B[0m\x1B[1;36m",
     "\x1B[0m\x1B[1;31m", "\x1B[0m\x1B[1;35m", "\x1B[0m\x1B[1;33m", "\x1B[0m\x1B[1;37m",
    },
    {// @X10 .. @X1F
     "\x1B[0;30;44m", "\x1B[0;34;44m", "\x1B[0;32;44m", "\x1B[0;36;44m",
     "\x1B[0;31;44m", "\x1B[0;35;44m", "\x1B[0;33;44m", "\x1B[0;37;44m",
     "\x1B[1;30;44m", "\x1B[1;34;44m", "\x1B[1;32;44m", "\x1B[1;36;44m",
     "\x1B[1;31;44m", "\x1B[1;35;44m", "\x1B[1;33;44m", "\x1B[0;1;44m",
    },
    {// @X20 .. @X2F
     "\x1B[0;30;42m", "\x1B[0;34;42m", "\x1B[0;32;42m", "\x1B[0;36;42m",
     "\x1B[0;31;42m", "\x1B[0;35;42m", "\x1B[0;33;42m", "\x1B[0;37;42m",
     "\x1B[1;30;42m", "\x1B[1;34;42m", "\x1B[1;32;42m", "\x1B[1;36;42m",
     "\x1B[1;31;42m", "\x1B[1;35;42m", "\x1B[1;33;42m", "\x1B[0;1;42m",
    },
    {// @X30 .. @X3F
     "\x1B[0;30;46m", "\x1B[0;34;46m", "\x1B[0;32;46m", "\x1B[0;36;46m",
     "\x1B[0;31;46m", "\x1B[0;35;46m", "\x1B[0;33;46m", "\x1B[0;37;46m",
     "\x1B[1;30;46m", "\x1B[1;34;46m", "\x1B[1;32;46m", "\x1B[1;36;46m",
     "\x1B[1;31;46m", "\x1B[1;35;46m", "\x1B[1;33;46m", "\x1B[0;1;46m",
    },
    {// @X40 .. @X4F
     "\x1B[0;30;41m", "\x1B[0;34;41m", "\x1B[0;32;41m", "\x1B[0;36;41m",
     "\x1B[0;31;41m", "\x1B[0;35;41m", "\x1B[0;33;41m", "\x1B[0;37;41m",
     "\x1B[1;30;41m", "\x1B[1;34;41m", "\x1B[1;32;41m", "\x1B[1;36;41m",
     "\x1B[1;31;41m", "\x1B[1;35;41m", "\x1B[1;33;41m", "\x1B[0;1;41m",
    },
    {// @X50 .. @X5F
     "\x1B[0;30;45m", "\x1B[0;34;45m", "\x1B[0;32;45m", "\x1B[0;36;45m",
     "\x1B[0;31;45m", "\x1B[0;35;45m", "\x1B[0;33;45m", "\x1B[0;37;45m",
     "\x1B[1;30;45m", "\x1B[1;34;45m", "\x1B[1;32;45m", "\x1B[1;36;45m",
     "\x1B[1;31;45m", "\x1B[1;35;45m", "\x1B[1;33;45m", "\x1B[0;1;45m",
    },
    {// @X60 .. @X6F
     "\x1B[0;30;43m", "\x1B[0;34;43m", "\x1B[0;32;43m", "\x1B[0;36;43m",
     "\x1B[0;31;43m", "\x1B[0;35;43m", "\x1B[0;33;43m", "\x1B[0;37;43m",
     "\x1B[1;30;43m", "\x1B[1;34;43m", "\x1B[1;32;43m", "\x1B[1;36;43m",
     "\x1B[1;31;43m", "\x1B[1;35;43m", "\x1B[1;33;43m", "\x1B[0;1;43m",
    },
    {// @X70 .. @X7F
     "\x1B[0;30;47m", "\x1B[0;34;47m", "\x1B[0;32;47m", "\x1B[0;36;47m",
     "\x1B[0;31;47m", "\x1B[0;35;47m", "\x1B[0;33;47m", "\x1B[0;37;47m",
     "\x1B[1;30;47m", "\x1B[1;34;47m", "\x1B[1;32;47m", "\x1B[1;36;47m",
     "\x1B[1;31;47m", "\x1B[1;35;47m", "\x1B[1;33;47m", "\x1B[0;1;47m",
    },
    {// @X80 .. @X8F
     "\x1B[0;30m\x1B[5m", "\x1B[0;34m\x1B[5m", "\x1B[0;32m\x1B[5m", "\x1B[0;36m\x1B[5m",
     "\x1B[0;31m\x1B[5m", "\x1B[0;35m\x1B[5m", "\x1B[0;33m\x1B[5m", "\x1B[0;37m\x1B[5m",
     "\x1B[1;30m\x1B[5m", "\x1B[0;34m\x1B[5m", "\x1B[0;32m\x1B[5m", "\x1B[0;36m\x1B[5m",
     "\x1B[0;31m\x1B[5m", "\x1B[0;35m\x1B[5m", "\x1B[0;33m\x1B[5m", "\x1B[0;37m\x1B[5m",
    },
    {// @X90 .. @X9F
     "\x1B[00m", "{colour1}", "{colour2}", "{colour3}",
     "{colour4}", "", "", "",
     "", "", "", "",
     "", "", "", "",
    },
};

// Runs through the whole table. The lower-case form changes the x and the hex letter together.
TEST_F(ColourCodesTest, EveryAtCodeGivesItsSequenceInEitherCase) {
  int codes = 0;
  for (int background = 0; background <= 9; ++background) {
    for (int foreground = 0; foreground <= 15; ++foreground) {
      const std::string digits = {static_cast<char>('0' + background), kHexDigits[foreground]};
      const std::string expected = kAtCodeSequences[background][foreground];
      EXPECT_EQ(atCodes("a@X" + digits + "b"), "a" + expected + "b") << digits;
      const std::string lower = {static_cast<char>('0' + background),
                                 static_cast<char>(std::tolower(kHexDigits[foreground]))};
      EXPECT_EQ(atCodes("@x" + lower), expected) << lower;
      if (!expected.empty()) ++codes;
    }
  }
  // Of 10 * 16 = 160 codes the eleven from 95 to 9F are empty, which leaves 149. The count would
  // reveal another table entry left empty by mistake, which a comparison with the table alone
  // might not.
  EXPECT_EQ(codes, 149);
}

// Takes in 95 to 9F as well, so all 160 codes disappear, not just those with a sequence.
TEST_F(ColourCodesTest, EveryAtCodeIsRemovedWithAnsiOff) {
  kit::doorState().ansiEnabled = false;
  for (int background = 0; background <= 9; ++background) {
    for (const char* digit = kHexDigits; *digit != '\0'; ++digit) {
      const std::string code = {'@', 'X', static_cast<char>('0' + background), *digit};
      EXPECT_EQ(atCodes("a" + code + "b"), "ab") << code;
    }
  }
}

// A background digit above 9, a foreground beyond F, a missing digit or a space after the @ makes
// the text no code. The check with ANSI off matters because a false match there would delete part
// of the caller's text. @USERNAME@ belongs to the macros and is not touched here.
TEST_F(ColourCodesTest, AtCodeLookalikesPassUnchanged) {
  const char* const texts[] = {"user@host", "@XA0", "@XG1", "@X1G", "@Y17", "@X1", "@X", "@", "a@",
                               "@ X17", "@USERNAME@"};
  for (const char* text : texts) {
    kit::doorState().ansiEnabled = true;
    EXPECT_EQ(atCodes(text), text);
    kit::doorState().ansiEnabled = false;
    EXPECT_EQ(atCodes(text), text);
  }
}

// When an @ starts no code, it is kept and the search goes on with the very next character. So in
// "@X@X1F" the first @X stays as text and the code right behind it is still found.
TEST_F(ColourCodesTest, AtCodesAreReadFromTheFrontOnce) {
  EXPECT_EQ(atCodes("@@X07"), "@\x1B[0m\x1B[0;37m");
  EXPECT_EQ(atCodes("@X@X1F"), "@X\x1B[0;1;44m");
  EXPECT_EQ(atCodes("@X1F@X07!"), "\x1B[0;1;44m\x1B[0m\x1B[0;37m!");
  kit::doorState().ansiEnabled = false;
  EXPECT_EQ(atCodes("@@X07"), "@");
}

// Here four characters grow to eleven: 63 codes would need 693, and 255 holds 23 whole ones and
// two characters more. In the second text the five characters left take the complete reset, four
// long, and only the ESC of the colour after it.
TEST_F(ColourCodesTest, AtCodesGrowingPast255AreCut) {
  const std::string grey = "\x1B[0m\x1B[0;37m";
  EXPECT_EQ(atCodes(repeated("@X07", 63)), repeated(grey, 63).substr(0, 255));
  EXPECT_EQ(atCodes(std::string(250, 'a') + "@X07x"), std::string(250, 'a') + grey.substr(0, 5));
}

}  // namespace
