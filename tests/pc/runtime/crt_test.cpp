/*
 * Checks the text-screen runtime on a simulated machine: windows, cursor, wrapping, scrolling,
 * clearing, text modes, keys, delays and tones. Tests drive the shared pc::crt() and look at the
 * outcome in pc::video(), whose cells and cursor count from 0 where crt counts from 1. The fixture
 * starts a machine before each test and shuts it down after. Time is read from the virtual clock,
 * so a wait can be compared to the microsecond. The two tone tests start a machine with their own
 * configuration, because the time a tone takes depends on whether it can be heard.
 */
#include "pc/runtime/crt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "machine_harness.h"
#include "pc/bios/data_area.h"
#include "pc/board/power_on.h"
#include "pc/chips/clock.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/video.h"
#include "pc/io/io.h"
#include "sysop_terminal.h"

namespace {

class CrtTest : public ::testing::Test {
 protected:
  void SetUp() override { resetMachine(); }
  void TearDown() override { pc::shutDownMachine(); }

  // Also called in the middle of a test, where the comparison of direct and BIOS writes needs a
  // second machine in the starting state.
  static void resetMachine() {
    support::startTestMachine();
  }

  static pc::Crt& crt() { return pc::crt(); }
  static pc::Video& video() { return pc::video(); }

  // Characters of a screen row (1-based, absolute) from column left to right.
  static std::string rowText(int row, int left, int right) {
    // Both ends are included: columns 10 to 14 give five characters, and a right end before the
    // left one gives an empty string.
    std::string text;
    for (int column = left; column <= right; ++column) text += static_cast<char>(video().charAt(column - 1, row - 1));
    return text;
  }
  static uint8_t attrAt(int column, int row) { return video().attrAt(column - 1, row - 1); }

  // Fills the whole screen with '#' in 1Fh, to see what a window touches.
  static void fillScreen() {
    // No test that fills the screen writes in 1Fh, so both a stray character and a stray colour
    // stand out.
    for (int row = 0; row < video().rows(); ++row)
      for (int column = 0; column < video().columns(); ++column) video().put(column, row, '#', 0x1F);
  }
  // True when every cell outside the window still holds the fill.
  static bool outsideUntouched(int left, int top, int right, int bottom) {
    for (int row = 1; row <= video().rows(); ++row)
      for (int column = 1; column <= video().columns(); ++column) {
        bool inside = column >= left && column <= right && row >= top && row <= bottom;
        // Character and attribute must both survive: a blank left in 1Fh fails on the first, a
        // recoloured '#' on the second.
        if (!inside && (video().charAt(column - 1, row - 1) != '#' || attrAt(column, row) != 0x1F)) return false;
      }
    return true;
  }

  // The order is that of the arguments of window(), so one comparison covers all four corners.
  static std::tuple<int, int, int, int> windowCorners() {
    return {crt().windowLeft(), crt().windowTop(), crt().windowRight(), crt().windowBottom()};
  }
  // Relative to the current window, unlike the cursor of video(), which belongs to the whole
  // screen.
  static std::pair<int, int> where() { return {crt().whereX(), crt().whereY()}; }
};

TEST_F(CrtTest, StartsWithTheWholeScreenAndAttribute07) {
  EXPECT_EQ(windowCorners(), std::make_tuple(1, 1, 80, 25));
  EXPECT_EQ(crt().textAttr, 0x07);
  EXPECT_EQ(where(), std::make_pair(1, 1));
  EXPECT_EQ(crt().lastMode(), pc::kModeColour80);
}

TEST_F(CrtTest, WindowSetsCornersAndHomesTheCursorIgnoringInvalidOnes) {
  crt().gotoXY(40, 20);
  crt().window(10, 5, 30, 15);
  EXPECT_EQ(windowCorners(), std::make_tuple(10, 5, 30, 15));
  EXPECT_EQ(where(), std::make_pair(1, 1));
  // The window's corner plus the relative position, less one for each count from 1: 10 + 1 - 2 =
  // 9, and 5 + 1 - 2 = 4 for the row.
  EXPECT_EQ(video().cursorColumn(), 9);
  EXPECT_EQ(video().cursorRow(), 4);

  // Away from home, so that a refused window which still homed the cursor would be noticed.
  crt().gotoXY(3, 4);
  // In order: left below 1, top below 1, right past column 80, bottom past row 25, left beyond
  // right, top beyond bottom, and negative corners.
  const int invalid[][4] = {{0, 5, 30, 15},  {10, 0, 30, 15}, {10, 5, 81, 15}, {10, 5, 30, 26},
                            {31, 5, 30, 15}, {10, 16, 30, 15}, {-1, -1, 5, 5}};
  for (const auto& w : invalid) {
    crt().window(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(windowCorners(), std::make_tuple(10, 5, 30, 15)) << w[0] << "," << w[1] << "," << w[2] << "," << w[3];
    EXPECT_EQ(where(), std::make_pair(3, 4));
  }
  crt().window(5, 5, 5, 5);  // one cell is a window
  EXPECT_EQ(windowCorners(), std::make_tuple(5, 5, 5, 5));
  crt().window(1, 1, 80, 25);
  EXPECT_EQ(windowCorners(), std::make_tuple(1, 1, 80, 25));
}

TEST_F(CrtTest, CursorIsRelativeToTheWindowAndGotoOutsideIsIgnored) {
  crt().window(10, 5, 30, 15);
  crt().gotoXY(3, 4);
  EXPECT_EQ(where(), std::make_pair(3, 4));
  EXPECT_EQ(video().cursorColumn(), 11);
  EXPECT_EQ(video().cursorRow(), 7);

  // The window is 30 - 10 + 1 = 21 columns by 15 - 5 + 1 = 11 rows.
  crt().gotoXY(21, 11);  // the window's bottom-right cell
  EXPECT_EQ(where(), std::make_pair(21, 11));
  // (22, 1) and (1, 12) are one step past the window but well inside the screen, so they show that
  // the window sets the limit.
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {22, 1}, {1, 12}, {-3, 2}, {100, 100}}) {
    crt().gotoXY(x, y);
    EXPECT_EQ(where(), std::make_pair(21, 11)) << x << "," << y;
  }
}

TEST_F(CrtTest, WriteWrapsAtTheWindowsRightEdge) {
  crt().window(10, 5, 14, 7);
  crt().textAttr = 0x1E;
  // Five columns take a to e; f and g go to the second row and leave the cursor in column 3.
  crt().write("abcdefg");
  EXPECT_EQ(rowText(5, 10, 14), "abcde");
  EXPECT_EQ(rowText(6, 10, 11), "fg");
  EXPECT_EQ(attrAt(14, 5), 0x1E);
  EXPECT_EQ(where(), std::make_pair(3, 2));
}

TEST_F(CrtTest, ScrollingMovesOnlyTheWindowAndBlanksTheNewLineInTextAttr) {
  fillScreen();
  crt().window(10, 5, 14, 7);
  crt().clrScr();
  // Fills the three rows without a line end after the last, so nothing has scrolled yet.
  crt().write("111\r\n222\r\n333");
  crt().textAttr = 0x4E;
  // The LF on the bottom row scrolls 111 away. Column 14 of the new row is not reached by 444, so
  // its 4Eh comes from the scroll itself.
  crt().write("\r\n444");
  EXPECT_EQ(rowText(5, 10, 14), "222  ");
  EXPECT_EQ(rowText(6, 10, 14), "333  ");
  EXPECT_EQ(rowText(7, 10, 14), "444  ");
  EXPECT_EQ(attrAt(10, 6), 0x07);  // moved up with its line
  EXPECT_EQ(attrAt(14, 7), 0x4E);  // the new line
  EXPECT_EQ(where(), std::make_pair(4, 3));
  EXPECT_TRUE(outsideUntouched(10, 5, 14, 7));

  // Filling the bottom line's last cell scrolls too.
  crt().write("\r55555");
  // The fifth 5 lands in column 14 and the wrap needs a row below the last one, so the text just
  // written is already one row higher and the cursor stands in a blank row.
  EXPECT_EQ(rowText(6, 10, 14), "55555");
  EXPECT_EQ(rowText(7, 10, 14), "     ");
  EXPECT_EQ(where(), std::make_pair(1, 3));
  EXPECT_TRUE(outsideUntouched(10, 5, 14, 7));
}

TEST_F(CrtTest, AGlyphInTheScreensLastCellScrollsTheWholeScreen) {
  // Pads to two digits, so every label has the six characters that are read back below.
  auto label = [](int row) { return std::string(row < 10 ? "row 0" : "row ") + std::to_string(row); };
  for (int row = 1; row <= 25; ++row) {
    crt().gotoXY(1, row);
    crt().write(label(row));
  }
  // The scroll belongs to the same write: the '*' ends up in row 24 in its own 1Eh, next to a
  // label still in 07h, and the new row 25 is blank in 1Eh.
  crt().gotoXY(80, 25);
  crt().textAttr = 0x1E;
  crt().write('*');
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(rowText(row, 1, 6), label(row + 1)) << row;
  EXPECT_EQ(rowText(24, 80, 80), "*");
  EXPECT_EQ(attrAt(80, 24), 0x1E);
  EXPECT_EQ(attrAt(1, 24), 0x07);
  EXPECT_EQ(rowText(25, 1, 80), std::string(80, ' '));
  EXPECT_EQ(attrAt(1, 25), 0x1E);
  EXPECT_EQ(attrAt(80, 25), 0x1E);
  EXPECT_EQ(where(), std::make_pair(1, 25));
}

TEST_F(CrtTest, ControlCharactersMoveTheCursor) {
  crt().window(10, 5, 30, 15);
  // Two glyphs bring the cursor to column 3 and the backspace takes it back to 2.
  crt().write("ab\b");
  EXPECT_EQ(where(), std::make_pair(2, 1));
  crt().write("\b\b\b");  // not past column 1
  EXPECT_EQ(where(), std::make_pair(1, 1));
  EXPECT_EQ(rowText(5, 10, 11), "ab");  // backspace does not erase

  crt().write("xyz\n");  // LF keeps the column
  EXPECT_EQ(where(), std::make_pair(4, 2));
  crt().write("\r");
  EXPECT_EQ(where(), std::make_pair(1, 2));
  crt().write("\a");  // the bell shows nothing
  EXPECT_EQ(where(), std::make_pair(1, 2));
  // A bell written as a glyph would show here, in the first cell of the window's second row.
  EXPECT_EQ(rowText(6, 10, 10), " ");
  // The line end of writeLine() does both moves, to column 1 and to the next row.
  crt().writeLine("line");
  EXPECT_EQ(rowText(6, 10, 13), "line");
  EXPECT_EQ(where(), std::make_pair(1, 3));
}

TEST_F(CrtTest, ClearingUsesTextAttrInsideTheWindowOnly) {
  fillScreen();
  crt().window(10, 5, 20, 8);
  crt().textAttr = 0x1E;
  // Off the home position, so that the check after clrScr() proves the cursor was moved.
  crt().gotoXY(5, 3);
  crt().clrScr();
  EXPECT_EQ(where(), std::make_pair(1, 1));
  for (int row = 5; row <= 8; ++row) {
    EXPECT_EQ(rowText(row, 10, 20), std::string(11, ' ')) << row;
    EXPECT_EQ(attrAt(10, row), 0x1E);
    EXPECT_EQ(attrAt(20, row), 0x1E);
  }
  EXPECT_TRUE(outsideUntouched(10, 5, 20, 8));

  crt().gotoXY(1, 2);
  // Eleven characters fill the eleven columns exactly, so the cursor has to be brought back before
  // the row can be cut.
  crt().write("0123456789A");  // wraps to the third line
  crt().gotoXY(4, 2);
  crt().textAttr = 0x2F;
  // The cursor's own cell is cleared too: column 4 of the window is screen column 13, so 012 keeps
  // its 1Eh in columns 10 to 12 and the rest turns blank in 2Fh.
  crt().clrEol();
  EXPECT_EQ(rowText(6, 10, 20), "012        ");
  EXPECT_EQ(attrAt(12, 6), 0x1E);
  EXPECT_EQ(attrAt(13, 6), 0x2F);
  EXPECT_EQ(attrAt(20, 6), 0x2F);
  EXPECT_EQ(where(), std::make_pair(4, 2));  // the cursor stays
  EXPECT_TRUE(outsideUntouched(10, 5, 20, 8));
}

TEST_F(CrtTest, TextModeWithTheSmallFontGives50Rows) {
  // Window and attribute differ from the defaults here, so the checks below show that a mode
  // change puts both back.
  crt().window(10, 5, 20, 8);
  crt().textAttr = 0x1E;
  // The font is a flag joined to the mode number, and lastMode() gives the two back together.
  crt().textMode(pc::kModeColour80 | pc::kFont8x8);
  EXPECT_EQ(video().rows(), 50);
  EXPECT_EQ(windowCorners(), std::make_tuple(1, 1, 80, 50));
  EXPECT_EQ(crt().lastMode(), pc::kModeColour80 | pc::kFont8x8);
  EXPECT_EQ(crt().textAttr, 0x07);
  // The BIOS data area keeps the number of rows less one, so 50 rows read as 49 and 25 as 24.
  EXPECT_EQ(pc::peekByte(pc::bda::kSegment, pc::bda::kRowsLess1), 49);
  // Row 50 is reached only if gotoXY() goes by the new window; with the old limit of 25 the call
  // would be ignored.
  crt().gotoXY(1, 50);
  EXPECT_EQ(crt().whereY(), 50);

  crt().textMode(pc::kModeColour80);
  EXPECT_EQ(video().rows(), 25);
  EXPECT_EQ(windowCorners(), std::make_tuple(1, 1, 80, 25));
  EXPECT_EQ(crt().lastMode(), pc::kModeColour80);
  EXPECT_EQ(pc::peekByte(pc::bda::kSegment, pc::bda::kRowsLess1), 24);
}

TEST_F(CrtTest, ReadKeyGivesZeroThenTheScanCodeOfAnExtendedKey) {
  EXPECT_FALSE(crt().keyPressed());
  // A key is a character and a scan code. Character 0 marks an extended key, which readKey() hands
  // out over two calls.
  pc::keyboard().push({0, 59});  // F1
  pc::keyboard().push({'a', 30});
  EXPECT_TRUE(crt().keyPressed());
  EXPECT_EQ(crt().readKey(), 0);
  EXPECT_TRUE(crt().keyPressed());  // the scan code is waiting
  EXPECT_EQ(crt().readKey(), 59);
  // An ordinary key takes one call, and its scan code 30 is not handed out.
  EXPECT_EQ(crt().readKey(), 'a');
  EXPECT_FALSE(crt().keyPressed());
}

TEST_F(CrtTest, ReadKeyWaitsForAKeyOnTheVirtualClock) {
  int64_t start = pc::clock().localMicros();
  // The key is due half a second ahead in virtual time. readKey() has to move the clock to that
  // moment and no further.
  pc::keyboard().schedule(start + 500'000, {'q', 16});
  EXPECT_EQ(crt().readKey(), 'q');
  EXPECT_EQ(pc::clock().localMicros(), start + 500'000);
}

TEST_F(CrtTest, DelayMovesTheVirtualClock) {
  int64_t start = pc::clock().localMicros();
  // Milliseconds here, microseconds on the clock: 250 becomes 250,000.
  crt().delay(250);
  EXPECT_EQ(pc::clock().localMicros(), start + 250'000);
}

// A run of writes with wrap, scroll, control characters and clearing.
void writeSample() {
  pc::Crt& crt = pc::crt();
  crt.window(20, 3, 30, 6);
  crt.textAttr = 0x1E;
  crt.clrScr();
  // These 21 characters take two rows of the 11-column window, so the next text starts in the
  // third of its four rows.
  crt.write("first line that wraps\r\n");
  crt.textAttr = 0x4F;
  // The backspace turns ab into ac, and third goes to the last row. Its line end scrolls once, and
  // the 11 characters of "fourth and " wrap and scroll a second time.
  crt.write("ab\bc\n\rthird\r\nfourth and scrolled\a");
  // After the two scrolls row 2 holds third, which is cut to th.
  crt.gotoXY(3, 2);
  crt.clrEol();
  // 200 glyphs make two full rows of 80 and 40 more, so the cursor stops in the middle of a row,
  // where both ways of writing must agree.
  crt.window(1, 20, 80, 25);
  crt.write(std::string(200, '\xB1'));
}

// Holds a copy of the cells, character and attribute bytes alike, because the machine is started
// again before the two pictures are compared.
struct ScreenState {
  std::vector<uint8_t> cells;
  int column, row;
};

TEST_F(CrtTest, BiosWritesShowTheSameAsDirectOnes) {
  writeSample();
  ScreenState direct{std::vector<uint8_t>(video().cells(), video().cells() + 80 * 25 * 2), video().cursorColumn(),
                     video().cursorRow()};
  resetMachine();
  // The second run starts from the same state and differs only in this switch, so a difference in
  // the picture comes from the way of writing.
  crt().directVideo = false;
  writeSample();
  ScreenState bios{std::vector<uint8_t>(video().cells(), video().cells() + 80 * 25 * 2), video().cursorColumn(),
                   video().cursorRow()};
  EXPECT_TRUE(direct.cells == bios.cells);
  EXPECT_EQ(direct.column, bios.column);
  EXPECT_EQ(direct.row, bios.row);
  // The sample did draw: two lines scrolled off, the clear to end of line.
  EXPECT_EQ(rowText(3, 20, 30), "ac         ");
  EXPECT_EQ(rowText(4, 20, 30), "th         ");
  EXPECT_EQ(rowText(5, 20, 30), "fourth and ");
  EXPECT_EQ(rowText(6, 20, 30), "scrolled   ");
}

// The bell of a display file: two tones of 150 and 100 ms, as the local
// terminal sounds BEL.
void sysopBell() {
  pc::Crt& crt = pc::crt();
  // Both delays run while a tone is set, 250 ms in all. noSound() comes last, so a later delay
  // counts as one without a tone.
  crt.sound(400);
  crt.delay(150);
  crt.sound(300);
  crt.delay(100);
  crt.noSound();
}

int64_t now() { return pc::clock().localMicros(); }

TEST_F(CrtTest, AToneTakesNoTimeWhereNobodyCanHearIt) {
  for (bool speakerOff : {false, true}) {
    SCOPED_TRACE(speakerOff ? "headless, speaker off" : "headless");
    pc::MachineConfig config = support::testMachineConfig();
    config.speaker = speakerOff ? pc::MachineConfig::SpeakerKind::off : pc::MachineConfig::SpeakerKind::automatic;
    // The qualified name is needed: inside the fixture, plain resetMachine() is the one that takes
    // no configuration.
    pc::resetMachine(config);
    const int64_t start = now();
    // If these delays counted, a thousand bells would move the clock by 250 seconds.
    for (int bell = 0; bell < 1000; ++bell) sysopBell();
    EXPECT_EQ(now(), start);
    crt().delay(150);
    EXPECT_EQ(now(), start + 150'000) << "a delay without a tone keeps its time";
  }
}

TEST_F(CrtTest, ATerminalThatSoundsTonesTakesTheirTime) {
  for (bool speakerOff : {false, true}) {
    SCOPED_TRACE(speakerOff ? "speaker off" : "speaker on");
    // Each pass has a terminal of its own, ready before the machine starts, so the output
    // collected belongs to this speaker setting alone.
    support::SysopTerminal terminal;
    ASSERT_TRUE(terminal.ready());
    pc::MachineConfig config = support::terminalMachineConfig();
    config.speaker = speakerOff ? pc::MachineConfig::SpeakerKind::off : pc::MachineConfig::SpeakerKind::automatic;
    pc::resetMachine(config);
    const int64_t start = now();
    sysopBell();
    const int64_t taken = now() - start;
    const std::string heard = terminal.finish();
    // With the speaker off the tones take no time even at a terminal, and no BEL arrives there;
    // with it on they take 150,000 + 100,000 microseconds.
    EXPECT_EQ(taken, speakerOff ? 0 : 250'000);
    EXPECT_EQ(heard.find('\a') != std::string::npos, !speakerOff);
  }
}

}  // namespace
