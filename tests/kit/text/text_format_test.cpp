/*
 * Checks the kit's text helpers: colour sequences, number and field formatting, number parsing,
 * time and date forms, and the file lookup. Most tests are tables of inputs with the exact text
 * expected. Time, date and file results depend on the machine, so those tests restart it with a
 * chosen clock or with a scratch directory as C:. The fixture removes that directory after the
 * machine has shut down.
 */
#include "kit/text/text_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "pc/board/power_on.h"
#include "pc/io/io.h"

namespace {

class TextFormatTest : public ::testing::Test {
 protected:
  void SetUp() override { startMachineAt(1995, 3, 7, 17, 30, 5); }

  // A fresh machine whose clock stands at the given local time; C: is the
  // scratch directory when one was made.
  void startMachineAt(int year, int month, int day, int hour, int minute, int second) {
    pc::MachineConfig config;
    config.console = pc::MachineConfig::ConsoleKind::headless;
    // A virtual clock makes the time and date texts repeatable whatever the host's clock says.
    config.clock = pc::ClockConfig::virtualAt(year, month, day, hour, minute, second);
    // Drives are indexed from A: = 0, so 2 is C:.
    if (!scratch_.empty()) config.drives[2] = scratch_;
    pc::resetMachine(config);
  }

  // Makes a scratch directory and starts a machine with it as C:.
  void useScratchDrive() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/text_format_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    scratch_ = made;
    // Drives are fixed when the machine is reset, so the one from SetUp has to be replaced after
    // scratch_ is set.
    startMachineAt(1995, 3, 7, 17, 30, 5);
  }

  void TearDown() override {
    pc::shutDownMachine();
    if (scratch_.empty()) return;
    // With an error code remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  // Empty until useScratchDrive succeeds; startMachineAt and TearDown take that to mean there is
  // no directory.
  std::string scratch_;
};

struct ColourCase {
  uint8_t colour;
  const char* sequence;
};

// The PC and ANSI number red and blue the other way round, so 1 gives 34 and 4 gives 31. Adding 8
// means bold and adding 128 means blink, which takes the place of the reset: 140 = 128 + 8 + 4
// gives 5;1;31. The closing m is left off so that a background can follow.
TEST_F(TextFormatTest, ForegroundOpensResetOrBlinkThenBoldAndColour) {
  const ColourCase cases[] = {
      {0, "\x1B[0;30"},     {7, "\x1B[0;37"},     {1, "\x1B[0;34"},   {3, "\x1B[0;36"},
      {4, "\x1B[0;31"},     {6, "\x1B[0;33"},     {9, "\x1B[0;1;34"}, {14, "\x1B[0;1;33"},
      {15, "\x1B[0;1;37"},  {128, "\x1B[5;30"},   {129, "\x1B[5;34"}, {140, "\x1B[5;1;31"},
      {143, "\x1B[5;1;37"},
  };
  for (const ColourCase& c : cases) EXPECT_EQ(kit::ansiForeground(c.colour).str(), c.sequence) << int{c.colour};
}

TEST_F(TextFormatTest, BackgroundContinuesAForegroundOrStandsAlone) {
  EXPECT_EQ(kit::ansiBackground(1, true).str(), ";44");
  EXPECT_EQ(kit::ansiBackground(6, true).str(), ";43");
  EXPECT_EQ(kit::ansiBackground(4, false).str(), "\x1B[41");
  EXPECT_EQ(kit::ansiBackground(0, false).str(), "\x1B[40");
  EXPECT_EQ((kit::ansiForeground(14) + kit::ansiBackground(1, true).view() + "m").str(), "\x1B[0;1;33;44m");
}

// The width is a minimum: 42 in 5 gets three leading blanks, while 12345 in 3 keeps all its
// digits.
TEST_F(TextFormatTest, NumbersAreRightAlignedAndNeverCut) {
  EXPECT_EQ(kit::intToText(42, 0).str(), "42");
  EXPECT_EQ(kit::intToText(42, 5).str(), "   42");
  EXPECT_EQ(kit::intToText(-7, 3).str(), " -7");
  EXPECT_EQ(kit::intToText(12345, 3).str(), "12345");
  // The lowest value has no positive counterpart in 32 bits, so a conversion that just negates it
  // would fail here.
  EXPECT_EQ(kit::intToText(std::numeric_limits<int32_t>::min(), 0).str(), "-2147483648");
  EXPECT_EQ(kit::realToText(3.14159, 0, 2).str(), "3.14");
  EXPECT_EQ(kit::realToText(2.5, 6, 1).str(), "   2.5");
  EXPECT_EQ(kit::realToText(-3.5, 7, 2).str(), "  -3.50");
  EXPECT_EQ(kit::realToText(10.0, 0, 0).str(), "10");
  EXPECT_EQ(kit::realToText(12.25, 2, 2).str(), "12.25");
}

struct FieldCase {
  const char* text;
  uint8_t width;
  char fill;
  const char* padded;
  const char* centred;
};

// An odd blank goes to the right when centring: "ab" in 5 has three to share, one left and two
// right. Text that is too long loses its end in padRight, but centerText cuts both sides: "abcdef"
// in 3 drops one character in front and two behind, giving "bcd".
TEST_F(TextFormatTest, PaddingAndCentringFillTheFieldExactly) {
  const FieldCase cases[] = {
      {"ab", 5, '.', "ab...", ".ab.."},  {"abc", 7, '-', "abc----", "--abc--"}, {"abcd", 4, ' ', "abcd", "abcd"},
      {"abcdef", 3, '.', "abc", "bcd"},  {"abcde", 2, '.', "ab", "bc"},        {"", 4, '-', "----", "----"},
      {"ab", 0, '.', "", ""},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(kit::padRight(c.text, c.width, c.fill).str(), c.padded) << c.text << " in " << int{c.width};
    EXPECT_EQ(kit::centerText(c.text, c.width, c.fill).str(), c.centred) << c.text << " in " << int{c.width};
  }
}

TEST_F(TextFormatTest, PaddingIsCutAtTheTextCapacity) {
  EXPECT_EQ(kit::padRight("ab", 255, '.').size(), 255u);
  EXPECT_EQ(kit::centerText(std::string(300, 'x'), 255, '.').size(), 255u);
}

TEST_F(TextFormatTest, SmallTextHelpers) {
  EXPECT_EQ(kit::twoDigits(0).str(), "00");
  EXPECT_EQ(kit::twoDigits(7).str(), "07");
  EXPECT_EQ(kit::twoDigits(10).str(), "10");
  // Two digits are a minimum as well; a larger number is not cut.
  EXPECT_EQ(kit::twoDigits(123).str(), "123");
  EXPECT_EQ(kit::leftChars(3, "ab").str(), "ab");
  EXPECT_EQ(kit::leftChars(2, "abc").str(), "ab");
  EXPECT_EQ(kit::leftChars(0, "abc").str(), "");
  // Only a..z change; CP437 letters such as 0x81 stay as they are.
  EXPECT_EQ(kit::upperText("az AZ `{}~@ \x81x").str(), "AZ AZ `{}~@ \x81X");
}

struct NumberCase {
  const char* text;
  int16_t value;
};

// The whole text must be a number with at most one sign and fit 16 bits. Blanks, stray characters,
// a lone sign and 32768 all give 0, so a caller cannot tell them from a real zero.
TEST_F(TextFormatTest, TextToIntFoldsEveryFailureIntoZero) {
  const NumberCase cases[] = {
      {"-5", -5},        {"+7", 7},      {"007", 7},   {"32767", 32767}, {"-32768", -32768},
      {"0", 0},          {"", 0},        {"12a", 0},   {" 5", 0},        {"5 ", 0},
      {"-", 0},          {"+", 0},       {"1-2", 0},   {"--5", 0},       {"32768", 0},
      {"-32769", 0},     {"99999999999", 0},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(kit::textToInt(c.text), c.value) << '"' << c.text << '"';
}

// The optional result keeps apart what textToInt merges: "0" has a value, while empty, malformed
// or out-of-range text has none.
TEST_F(TextFormatTest, DecimalValueTellsZeroFromMalformed) {
  EXPECT_EQ(kit::decimalValue("0"), std::optional<int16_t>(0));
  EXPECT_EQ(kit::decimalValue("-0"), std::optional<int16_t>(0));
  EXPECT_EQ(kit::decimalValue(""), std::nullopt);
  EXPECT_EQ(kit::decimalValue("x"), std::nullopt);
  EXPECT_EQ(kit::decimalValue("40000"), std::nullopt);
}

struct TimeCase {
  int hour, minute, second;
  char mode;
  const char* text;
};

// U and u select the twelve-hour form; the other letters tried give 24 hours. In the afternoon a
// one-digit hour gets a leading blank, in the morning it does not, and midnight stays 0 instead of
// becoming 12.
TEST_F(TextFormatTest, TimeInTwelveAndTwentyFourHourForms) {
  const TimeCase cases[] = {
      {17, 30, 5, 'E', "17:30:05"},      {9, 5, 9, 'E', "9:05:09"},          {0, 7, 3, 'x', "0:07:03"},
      {9, 5, 9, 'U', "9:05:09 a.m."},    {0, 7, 3, 'U', "0:07:03 a.m."},     {11, 59, 59, 'u', "11:59:59 a.m."},
      {12, 0, 0, 'U', "12:00:00 p.m."},  {13, 0, 0, 'u', " 1:00:00 p.m."},   {13, 5, 9, 'U', " 1:05:09 p.m."},
      {22, 0, 0, 'U', "10:00:00 p.m."},  {23, 59, 59, 'U', "11:59:59 p.m."},
  };
  for (const TimeCase& c : cases) {
    // timeText takes only the mode and reads the machine's clock, so each case needs a machine
    // started at its time.
    startMachineAt(1995, 3, 7, c.hour, c.minute, c.second);
    EXPECT_EQ(kit::timeText(c.mode).str(), c.text) << c.hour << ':' << c.minute << ':' << c.second << ' ' << c.mode;
  }
}

struct DateCase {
  int year, month, day;
  char mode;
  const char* text;
};

// Letters choose the form, L in either case. Two-digit years keep their leading zero, so 2000 is
// written 00.
TEST_F(TextFormatTest, DateInLongSortableUsAndShortForms) {
  const DateCase cases[] = {
      {1995, 3, 7, 'L', "Tuesday March 7, 1995"},
      {1995, 3, 7, 'l', "Tuesday March 7, 1995"},
      {1995, 3, 7, 'M', "Tue 1995-03-07"},
      {1995, 3, 7, 'U', "03/07/95"},
      {1995, 3, 7, 'E', "95-03-07"},
      {1995, 3, 5, 'M', "Sun 1995-03-05"},
      {2000, 1, 1, 'L', "Saturday January 1, 2000"},
      {2000, 1, 1, 'E', "00-01-01"},
      {2001, 12, 25, 'L', "Tuesday December 25, 2001"},
      {2001, 12, 25, 'U', "12/25/01"},
      {1999, 9, 15, 'L', "Wednesday September 15, 1999"},
  };
  for (const DateCase& c : cases) {
    startMachineAt(c.year, c.month, c.day, 12, 0, 0);
    EXPECT_EQ(kit::dateText(c.mode).str(), c.text) << c.year << '-' << c.month << '-' << c.day << ' ' << c.mode;
  }
}

TEST_F(TextFormatTest, FileExistsForFilesOnly) {
  useScratchDrive();
  std::ofstream(scratch_ + "/door.cfg") << "x";
  std::filesystem::create_directory(scratch_ + "/sub");
  EXPECT_TRUE(kit::fileExists("C:\\door.cfg"));
  // The file was created in lower case on the host; the DOS name must find it whatever its case.
  EXPECT_TRUE(kit::fileExists("C:\\DOOR.CFG"));
  EXPECT_FALSE(kit::fileExists("C:\\sub"));
  EXPECT_FALSE(kit::fileExists("C:\\missing.cfg"));
  EXPECT_FALSE(kit::fileExists("C:\\nodir\\door.cfg"));
  EXPECT_FALSE(kit::fileExists(""));
}

TEST_F(TextFormatTest, FileExistsLooksUpTheFirst79Characters) {
  useScratchDrive();
  const std::string name(76, 'n');  // "C:\" and the name: 79 characters
  std::ofstream(scratch_ + "/" + name) << "x";
  // The four extra characters lie beyond the 79 that are looked up, so the file is still found.
  EXPECT_TRUE(kit::fileExists("C:\\" + name + "tail"));
  // A file whose name runs past the limit is looked for without its end.
  std::filesystem::rename(scratch_ + "/" + name, scratch_ + "/" + name + "n");
  // The full name now has 80 characters. Cut to 79 it asks for the file with 76 n's, which the
  // rename has taken away.
  EXPECT_FALSE(kit::fileExists("C:\\" + name + "n"));
}

}  // namespace
