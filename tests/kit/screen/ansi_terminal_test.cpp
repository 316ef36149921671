/*
 * Feeds plain text and escape sequences to the local screen, then checks the characters,
 * attributes and cursor left on the emulated machine. Most tests are tables whose cases run on a
 * freshly started machine, once for each way of cutting the text, so a sequence split between
 * calls must act as it does in one piece. Cells are read from video memory, which counts from 0
 * over the whole screen, while the cursor comes from the CRT unit, which counts from 1 within the
 * current window.
 */
#include "kit/screen/ansi_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/clock.h"
#include "pc/chips/video.h"
#include "pc/io/io.h"
#include "pc/runtime/crt.h"
#include "sysop_terminal.h"

namespace {

// How a test feeds its text: whole, or cut into pieces of a few bytes (one
// byte at a time through localPutChar), which must make no difference.
constexpr std::size_t kWhole = 0;
// Pieces of 2 and 3 bytes cut a sequence at different points: ESC [ 1 m is split before the "1" by
// the first and before the "m" by the second.
constexpr std::size_t kPieceSizes[] = {kWhole, 1, 2, 3};

// The time localBell takes: its two tones.
constexpr int64_t kBellMicros = 250'000;

class AnsiTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { startFresh(); }
  void TearDown() override { pc::shutDownMachine(); }

  // Tables call this again for each case, so that no colour, saved position or half-read sequence
  // passes from one case to the next.
  static void startFresh() {
    support::startTestMachine();
    kit::initLocalScreen();
  }

  static void feed(std::string_view text, std::size_t pieceSize) {
    // kWhole is 0 and must be handled here: as a step in the loop below it would never advance.
    if (pieceSize == kWhole) {
      kit::localWrite(text);
      return;
    }
    // The last piece may be shorter, since substr stops at the end of the text.
    for (std::size_t i = 0; i < text.size(); i += pieceSize) {
      if (pieceSize == 1)
        kit::localPutChar(static_cast<uint8_t>(text[i]));
      else
        kit::localWrite(text.substr(i, pieceSize));
    }
  }

  // Characters of an absolute screen row (1-based), trailing blanks dropped.
  static std::string rowText(int row) {
    std::string text;
    for (int column = 0; column < 80; ++column) text += static_cast<char>(pc::video().charAt(column, row - 1));
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which gives an empty
    // string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // Writes straight to video memory, past any window, and leaves the cursor and the current
  // attribute alone.
  static void fillScreen(char ch) {
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < 80; ++column) pc::video().put(column, row, static_cast<uint8_t>(ch), 0x07);
  }

  static std::pair<int, int> cursor() { return {pc::crt().whereX(), pc::crt().whereY()}; }
};

TEST_F(AnsiTerminalTest, PlainTextGoesThroughTheDriver) {
  pc::crt().textAttr = 0x1E;
  // The backspace steps back onto the "d", which the "X" then overwrites, so row 2 reads "cX" with
  // the cursor at column 3.
  kit::localWrite("ab\r\ncd\bX");
  EXPECT_EQ(rowText(1), "ab");
  EXPECT_EQ(rowText(2), "cX");
  EXPECT_EQ(pc::video().attrAt(0, 0), 0x1E);
  EXPECT_EQ(cursor(), std::make_pair(3, 2));
}

struct AttributeCase {
  const char* text;
  // Foreground in bits 0 to 2, bold in bit 3, background in bits 4 to 6, blink in bit 7. Bold
  // yellow on blue is 6 + 8 + 0x10 = 0x1E.
  uint8_t attr;
};

TEST_F(AnsiTerminalTest, GraphicRenditionSetsTheAttribute) {
  // Each sequence changes only what it names, and reverse swaps the two colours at the end: 44
  // with the default foreground 7 is 0x17, and 7 turns it into 0x71.
  const AttributeCase cases[] = {
      {"\x1B[0;1;33;44m", 0x1E},
      {"\x1B[0;1;33;44m\x1B[5;34m", 0x99},  // blink added, bold kept
      {"\x1B[7m\x1B[31m", 0x40},            // reversed: red shows as background
      {"\x1B[44;7m", 0x71},
      {"\x1B[7m\x1B[27m", 0x07},
      {"\x1B[7;27;32m", 0x02},
      {"\x1B[m", 0x0F},  // a missing parameter is 1: bold
      {"\x1B[1;m", 0x0F},
      {"\x1B[4m", 0x0F},
      {"\x1B[6m", 0x87},
      {"\x1B[1m\x1B[34m", 0x09},  // bold lasts across sequences
      {"\x1B[5;31m\x1B[32m", 0x82},
      {"\x1B[1;5;7m\x1B[0m", 0x07},
      {"\x1B[1;32m\x1B[0;44m", 0x17},
      {"\x1B[36;41m", 0x43},
      {"\x1B[44;41m", 0x47},  // a colour replaces the one before
      {"\x1B[31;32m", 0x02},
      {"\x1B[8m", 0x00},
      {"\x1B[32m\x1B[99;38;48m", 0x02},  // unknown values change nothing
      {"\x1B[1m\x1B[000001m", 0x07},     // only 5 digits count: 00000
      {"\x1B[?1;=32m", 0x0A},            // "?" and "=" are ignored
  };
  for (std::size_t pieceSize : kPieceSizes) {
    for (const AttributeCase& c : cases) {
      startFresh();
      feed(c.text, pieceSize);
      // The extra character shows that the new attribute is really used for output and that the
      // sequence itself left nothing on the screen.
      kit::localWrite("x");
      EXPECT_EQ(int{pc::crt().textAttr}, int{c.attr}) << testing::PrintToString(c.text) << " pieces " << pieceSize;
      EXPECT_EQ(rowText(1), "x") << testing::PrintToString(c.text) << " pieces " << pieceSize;
      EXPECT_EQ(int{pc::video().attrAt(0, 0)}, int{c.attr});
    }
  }
}

struct ShownCase {
  const char* text;
  const char* shown;
};

TEST_F(AnsiTerminalTest, SequencesNotCarriedOutShowWithoutTheirEsc) {
  // In the first ";" case the ten recorded bytes are "[1;2;3;4;5". The fifth ";" breaks the
  // sequence off and is lost, and "6m" follows as plain text. Sequences with a known final byte
  // but an unsupported value, such as ESC [3J, show nothing at all.
  const ShownCase cases[] = {
      {"\x1BX", "X"},
      {"\x1B[1;;2H", "[1;;2H"},
      {"\x1B[5z", "[5z"},
      {"\x1B[=5z", "[=5z"},
      // Invalid at the fifth ";": the recorded ten bytes, then plain text.
      {"\x1B[1;2;3;4;5;6m", "[1;2;3;4;56m"},
      // At most ten bytes after the ESC are recorded.
      {"\x1B[1;2;3;4;55z", "[1;2;3;4;5"},
      {"a\x1B[1;2;3;4;5;6;7Hb", "a[1;2;3;4;56;7Hb"},
      {"\x1B[12345678z", "[12345678z"},
      {"\x1B[3J\x1B[5K\x1B[?25h\x1B[0l", ""},
      {"\x1B\x1B[1m", "\x1B[1m"},
  };
  for (std::size_t pieceSize : kPieceSizes) {
    for (const ShownCase& c : cases) {
      startFresh();
      feed(c.text, pieceSize);
      const std::string shown = c.shown;
      EXPECT_EQ(rowText(1), shown) << testing::PrintToString(c.text) << " pieces " << pieceSize;
      // The cursor stands just after the shown text, or still at column 1 when nothing is shown.
      EXPECT_EQ(cursor(), std::make_pair(static_cast<int>(shown.size()) + 1, 1)) << testing::PrintToString(c.text);
      EXPECT_EQ(int{pc::crt().textAttr}, 0x07) << testing::PrintToString(c.text);
    }
  }
}

struct MoveCase {
  const char* text;
  int x, y;
};

TEST_F(AnsiTerminalTest, CursorMovesFromTenFive) {
  // A missing or zero row or column counts as 1, and a position off the screen is ignored as a
  // whole. Up and left stop at the edge, so 9 up from row 5 ends in row 1, but down and right past
  // the edge do not move at all. Restoring without a save goes to the top left corner, and a saved
  // position outlasts a clear and a colour change.
  const MoveCase cases[] = {
      {"\x1B[3;7H", 7, 3},  {"\x1B[3;7f", 7, 3},    {"\x1B[H", 1, 1},          {"\x1B[0;0H", 1, 1},
      {"\x1B[;5H", 5, 1},   {"\x1B[8H", 1, 8},      {"\x1B[25;80H", 80, 25},   {"\x1B[26;1H", 10, 5},
      {"\x1B[5;81H", 10, 5}, {"\x1B[2A", 10, 3},    {"\x1B[9A", 10, 1},        {"\x1B[A", 10, 4},
      {"\x1B[0A", 10, 4},   {"\x1B[99999A", 10, 4}, {"\x1B[3B", 10, 8},        {"\x1B[99B", 10, 5},
      {"\x1B[5C", 15, 5},   {"\x1B[99C", 10, 5},    {"\x1B[0C", 11, 5},        {"\x1B[4D", 6, 5},
      {"\x1B[20D", 1, 5},   {"\x1B[D", 9, 5},       {"\x1B[u", 1, 1},          {"\x1B[s\x1B[1;1H\x1B[u", 10, 5},
      {"\x1B[s\x1B[2J\x1B[33m\x1B[u", 10, 5},
  };
  for (std::size_t pieceSize : kPieceSizes) {
    for (const MoveCase& c : cases) {
      startFresh();
      pc::crt().gotoXY(10, 5);
      feed(c.text, pieceSize);
      EXPECT_EQ(cursor(), std::make_pair(c.x, c.y)) << testing::PrintToString(c.text) << " pieces " << pieceSize;
    }
  }
}

TEST_F(AnsiTerminalTest, MovesAreRelativeToTheWindow) {
  // The window has 23 rows, and its row 1 is screen row 3. Row 23, column 5 is therefore the cell
  // (4, 24) counted from 0, and the "+" lands right after the "#".
  pc::crt().window(1, 3, 80, 25);
  kit::localWrite("\x1B[H*\x1B[23;5H#\x1B[24;1H+");
  EXPECT_EQ(pc::video().charAt(0, 2), '*');
  EXPECT_EQ(pc::video().charAt(4, 24), '#');
  // Row 24 is past the window's bottom: the move is ignored.
  EXPECT_EQ(pc::video().charAt(5, 24), '+');
}

// Absolute rows and columns, 1-based, inclusive.
struct BlankBlock {
  int firstRow, lastRow, firstColumn, lastColumn;
  bool holds(int column, int row) const {
    return row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
  }
};

struct ClearCase {
  const char* text;
  int windowTop;
  int x, y;  // cursor before, in the window
  // Cells outside these blocks must keep both their character and their attribute; an empty list
  // means that nothing is cleared.
  std::vector<BlankBlock> blank;
  int endX, endY;
};

TEST_F(AnsiTerminalTest, ClearingBlanksInTheCurrentAttribute) {
  // The blocks are absolute but the cursor is not: with the window's top at 3, cursor row 5 is
  // screen row 7, so ESC [0J blanks row 7 from column 10 and then rows 8 to 25. Without a
  // parameter J and K act as with 2. Of the line clears, 0 keeps the cursor, 1 moves it one column
  // right and 2 takes it to column 1.
  const ClearCase cases[] = {
      {"\x1B[2J", 3, 10, 5, {{3, 25, 1, 80}}, 1, 1},
      {"\x1B[J", 3, 10, 5, {{3, 25, 1, 80}}, 1, 1},
      {"\f", 3, 10, 5, {{3, 25, 1, 80}}, 1, 1},
      {"\x1B[5\f", 1, 10, 5, {{1, 25, 1, 80}}, 1, 1},
      {"\x1B[0J", 1, 10, 5, {{5, 5, 10, 80}, {6, 25, 1, 80}}, 10, 5},
      // Rows 24 and 25 of this window do not exist and are skipped.
      {"\x1B[0J", 3, 10, 5, {{7, 7, 10, 80}, {8, 25, 1, 80}}, 10, 5},
      {"\x1B[0J", 1, 10, 25, {{25, 25, 10, 80}}, 10, 25},
      {"\x1B[1J", 1, 10, 5, {{1, 4, 1, 80}, {5, 5, 1, 10}}, 10, 5},
      {"\x1B[1J", 1, 80, 2, {{1, 2, 1, 80}}, 80, 2},
      {"\x1B[1J", 3, 5, 1, {{3, 3, 1, 5}}, 5, 1},
      {"\x1B[0K", 1, 10, 5, {{5, 5, 10, 80}}, 10, 5},
      {"\x1B[1K", 1, 10, 5, {{5, 5, 1, 10}}, 11, 5},
      {"\x1B[2K", 1, 10, 5, {{5, 5, 1, 80}}, 1, 5},
      {"\x1B[K", 3, 10, 5, {{7, 7, 1, 80}}, 1, 5},
      {"\x1B[3J", 1, 10, 5, {}, 10, 5},
      {"\x1B[9K", 1, 10, 5, {}, 10, 5},
  };
  for (std::size_t pieceSize : kPieceSizes) {
    for (const ClearCase& c : cases) {
      startFresh();
      fillScreen('x');
      // The window is set before the cursor because gotoXY counts within it.
      pc::crt().window(1, c.windowTop, 80, 25);
      pc::crt().gotoXY(c.x, c.y);
      // Differs from the 0x07 of the filled screen, so a cell cleared in the wrong attribute is
      // noticed.
      pc::crt().textAttr = 0x1E;
      feed(c.text, pieceSize);
      const std::string label = testing::PrintToString(c.text) + " top " + std::to_string(c.windowTop) + " pieces " +
                                std::to_string(pieceSize);
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          bool blank = false;
          for (const BlankBlock& block : c.blank) blank = blank || block.holds(column, row);
          // ASSERT stops at the first wrong cell; a misplaced block could otherwise report up to
          // 2000 of them.
          ASSERT_EQ(pc::video().charAt(column - 1, row - 1), blank ? ' ' : 'x')
              << label << " at " << column << "," << row;
          ASSERT_EQ(pc::video().attrAt(column - 1, row - 1), blank ? 0x1E : 0x07)
              << label << " at " << column << "," << row;
        }
      }
      EXPECT_EQ(cursor(), std::make_pair(c.endX, c.endY)) << label;
    }
  }
}

TEST_F(AnsiTerminalTest, LineFeedAtTheBottomScrollsInABlackLine) {
  // Blink, blue background and bold yellow make 0x80 + 0x10 + 0x0E = 0x9E. The line scrolled in
  // keeps only the foreground and bold, 0x0E, while the current attribute stays whole. A line feed
  // does not return to column 1, so the cursor stays at column 2.
  kit::localWrite("\x1B[5;1;33;44m\x1B[25;1Ha\n");
  EXPECT_EQ(rowText(24), "a");
  EXPECT_EQ(int{pc::video().attrAt(0, 23)}, 0x9E);
  for (int column = 0; column < 80; ++column) ASSERT_EQ(int{pc::video().attrAt(column, 24)}, 0x0E) << column;
  EXPECT_EQ(int{pc::crt().textAttr}, 0x9E);
  EXPECT_EQ(cursor(), std::make_pair(2, 25));
}

// On a terminal that sounds them: the kit's two tones take their time, the
// driver's own beep takes none; each is heard once.
TEST_F(AnsiTerminalTest, BellIsTheKitsToneAsTextOrAFinalByteAndTheDriversBeepWhenMalformed) {
  struct BellCase {
    const char* text;
    const char* shown;
    int64_t tonesMicros;
    int heard;  // bells on the sysop's terminal
  };
  // In the last case the first BEL is used up by the broken sequence and beeps without taking
  // time; the second is ordinary text and sounds the two tones, so two bells are heard in the time
  // of one.
  const BellCase cases[] = {
      {"\a", "", kBellMicros, 1},
      {"a\ab", "ab", kBellMicros, 1},
      {"\x1B[5\a", "[5", kBellMicros, 1},
      // Malformed at once: the BEL after the ESC is written through the driver.
      {"\x1B\a", "", 0, 1},
      {"\x1B\a\a", "", kBellMicros, 2},
  };
  support::SysopTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  for (std::size_t pieceSize : kPieceSizes) {
    for (const BellCase& c : cases) {
      // Used in place of startFresh because the machine needs the configuration that connects it
      // to the sysop's terminal.
      pc::resetMachine(support::terminalMachineConfig());
      kit::initLocalScreen();
      // Taken after the initialisation, so that only the time spent on the text is measured.
      const int64_t before = pc::clock().localMicros();
      feed(c.text, pieceSize);
      EXPECT_EQ(pc::clock().localMicros() - before, c.tonesMicros) << testing::PrintToString(c.text);
      EXPECT_EQ(rowText(1), c.shown) << testing::PrintToString(c.text);
    }
  }
  std::size_t bells = 0;
  for (const BellCase& c : cases) bells += static_cast<std::size_t>(c.heard);
  const std::string heard = terminal.finish();
  // The terminal collects the bells of the whole run: 1 + 1 + 1 + 1 + 2 = 6 for each of the four
  // piece sizes, 24 in all.
  EXPECT_EQ(static_cast<std::size_t>(std::count(heard.begin(), heard.end(), '\a')), std::size(kPieceSizes) * bells);
}

TEST_F(AnsiTerminalTest, InitialisationStartsAfresh) {
  // Leaves behind a saved position, bold, blink and reverse, and a sequence cut off before its
  // final byte. After the restart the "m" must print as text, the restore must go to the top left
  // corner and green must come out plain, as 0x02.
  kit::localWrite("\x1B[10;10H\x1B[s\x1B[1;5;7m\x1B[1");
  startFresh();
  kit::localWrite("m\x1B[u\x1B[32m");
  EXPECT_EQ(rowText(1), "m");
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
  EXPECT_EQ(int{pc::crt().textAttr}, 0x02);
}

}  // namespace
