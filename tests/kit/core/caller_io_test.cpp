// Caller I/O in local mode: text, line ends, cursor and colour on the local
// screen; keys from the local keyboard, with cursor sequences decoded.
#include "kit/core/caller_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "local_kit.h"
#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/clock.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/video.h"
#include "pc/runtime/crt.h"
#include "screen_rows.h"
#include "sysop_terminal.h"

namespace {

using support::screenRow;

// Every test gets a fresh temporary directory and a machine already started, with the kit in local
// mode, so the tests call the kit directly and then read the screen, clock or keyboard of that
// machine.
class CallerIoTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  // Must stay below dir: members are built in the order they are declared, and this initialiser
  // reads dir's path.
  support::MachineRun run{dir.path()};

  void SetUp() override {
    run.startMachine();
    support::initialiseLocalKit();
    kit::doorState().timeLimitChecking = false;
  }

  // Positions here count from 1, as in the CRT unit, while pc::video() counts columns and rows
  // from 0; the tests use both.
  static int cursorColumn() { return pc::crt().whereX(); }
  static int cursorRow() { return pc::crt().whereY(); }
};

TEST_F(CallerIoTest, SendTextTranslatesPipeCodesThenMacrosThenAtCodes) {
  kit::DoorState& state = kit::doorState();
  state.ansiEnabled = true;
  // The name's pipe code comes in after the pipe codes were translated, its
  // @X code before the @X codes are.
  state.dropFile.setStringAt(kit::DropFileRecord::kUserName, kit::DropFileRecord::kNameLimit, "|14@X4E");
  kit::sendText("|09@USERNAME@Z");
  // The |14 arrived with the name, too late to be a code, and stays as three characters. Z
  // therefore stands in column 3 counted from 0 and has 0x4E from the @X4E, while the first
  // character still has 0x09 from the leading |09.
  EXPECT_EQ(screenRow(1), "|14Z");
  EXPECT_EQ(pc::video().attrAt(0, 0), 0x09);
  EXPECT_EQ(pc::video().attrAt(3, 0), 0x4E);
}

TEST_F(CallerIoTest, SendTextAsIsTranslatesNoCode) {
  kit::DoorState& state = kit::doorState();
  state.ansiEnabled = true;
  kit::sendTextAsIs("|09@USERNAME@@X4E");
  EXPECT_EQ(screenRow(1), "|09@USERNAME@@X4E");
  EXPECT_EQ(pc::video().attrAt(0, 0), 0x07);
  // The three switches must be on after the call, or the next sendText would leave its codes
  // untranslated.
  EXPECT_TRUE(state.pipeCodesEnabled && state.macrosEnabled && state.atCodesEnabled);
}

TEST_F(CallerIoTest, QuietModeKeepsBellsOffTheLocalScreen) {
  // On a terminal that sounds it, the local bell plays its two tones for
  // 250 ms of the machine's clock.
  support::SysopTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  // Replaces the machine that SetUp started, since the bell needs one configured for the terminal.
  pc::resetMachine(support::terminalMachineConfig());
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    kit::doorState().quietMode = quiet;
    const int64_t before = pc::clock().localMicros();
    kit::sendText("a\ab");
    EXPECT_EQ(pc::clock().localMicros() - before, quiet ? 0 : 250'000);
  }
  // Neither pass sends a line end, so the second pass writes on behind the first; the bell itself
  // takes no column in either.
  EXPECT_EQ(screenRow(1), "abab");
  const std::string heard = terminal.finish();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), '\a'), 1);
}

// The line end is added after translation and the whole is held to 255 characters. 254 characters
// leave room for the CR alone, so the cursor returns to column 1 of row 4 (254 = 3 * 80 + 14). The
// last case drops from 255 to 252 characters when |07 goes, so CR and LF both fit and the cursor
// reaches row 5.
TEST_F(CallerIoTest, SendLineEndsTheTranslatedTextWithinItsLength) {
  struct Case {
    const char* name;
    std::string text;
    std::string rowFour;
    int column, row;  // where the cursor ends
  };
  const Case cases[] = {
      {"empty text", "", "", 1, 2},
      {"254 characters keep the CR only", std::string(254, 'x'), std::string(14, 'x'), 1, 4},
      {"255 characters lose the line end", std::string(255, 'x'), std::string(15, 'x'), 16, 4},
      // With ANSI off the pipe code is removed before the line end is added.
      {"255 before translation", "|07" + std::string(252, 'x'), std::string(12, 'x'), 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::crt().clrScr();
    kit::sendLine(c.text);
    EXPECT_EQ(screenRow(4), c.rowFour);
    EXPECT_EQ(cursorColumn(), c.column);
    EXPECT_EQ(cursorRow(), c.row);
  }
}

TEST_F(CallerIoTest, WithAnsiOffSetColourChangesNothingWhileMoveCursorStillMoves) {
  kit::setColour(14, 1);
  EXPECT_EQ(pc::crt().textAttr, 0x07);
  kit::moveCursor(52, 3);
  EXPECT_EQ(cursorColumn(), 52);
  EXPECT_EQ(cursorRow(), 3);

  kit::doorState().ansiEnabled = true;
  kit::setColour(14, 1);
  // The attribute is background * 16 + foreground: 1 * 16 + 14 = 0x1E.
  EXPECT_EQ(pc::crt().textAttr, 0x1E);
}

TEST_F(CallerIoTest, ClearScreenClearsTheTextWindowInTheCurrentAttribute) {
  pc::Video& video = pc::video();
  // Fills all the cells with a different attribute first, so that any cell cleared or spared by
  // mistake shows up.
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) video.put(column, row, 'x', 0x70);
  pc::crt().window(1, 3, 80, 25);  // rows 1 and 2 stand for the status bar
  pc::crt().textAttr = 0x1E;
  pc::crt().gotoXY(40, 10);
  kit::clearScreen();

  EXPECT_EQ(screenRow(1), std::string(80, 'x'));
  EXPECT_EQ(screenRow(2), std::string(80, 'x'));
  EXPECT_EQ(video.attrAt(79, 1), 0x70);
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(screenRow(row), "") << "row " << row;
  EXPECT_EQ(video.attrAt(0, 2), 0x1E);
  EXPECT_EQ(video.attrAt(79, 24), 0x1E);
  // Row 2 counted from 0 is row 3 of the screen, the top of the window: the cursor goes home
  // within the window, not to the screen's corner.
  EXPECT_EQ(video.cursorRow(), 2);
  EXPECT_EQ(video.cursorColumn(), 0);
}

// A key with character 0 is known by its scan code alone. In these cases scans 15 to 127 gain 128
// (Home: 71 + 128 = 199), and 127 is the last for which the sum fits in a byte. F11, F12 and
// Alt+F11 gain 6 instead (133 + 6 = 139), and scans 1 and 141 come back unchanged.
TEST_F(CallerIoTest, ReadLocalKeyMapsScanCodesToKeyCodes) {
  struct Case {
    const char* key;
    uint8_t scan, code;
  };
  const Case cases[] = {
      {"Home", 71, 199},      {"Up", 72, 200},       {"F1", 59, 187},        {"F10", 68, 196},
      {"Shift+F1", 84, 212},  {"Ctrl+F1", 94, 222},  {"Alt+F1", 104, 232},   {"Alt+Q", 16, 144},
      {"Alt+A", 30, 158},     {"Alt+Z", 44, 172},    {"Shift+Tab", 15, 143}, {"F11", 133, 139},
      {"F12", 134, 140},      {"Alt+F11", 139, 145}, {"scan 127", 127, 255}, {"scan 1", 1, 1},
      {"scan 141", 141, 141},
  };
  for (const Case& c : cases) {
    pc::keyboard().push({0, c.scan});
    EXPECT_EQ(kit::readLocalKey(), c.code) << c.key;
  }
  // A key with a character gives that character and its scan code is ignored: scan 30 with
  // character 0 gave 158 above.
  pc::keyboard().push({'a', 30});
  EXPECT_EQ(kit::readLocalKey(), 'a');
  EXPECT_FALSE(kit::keyWaiting());
}

// A decoded sequence gives the same code as the local cursor key, so ESC [ A and Up are both 200.
// The final letter counts in either case. When the sequence is no cursor key, ESC and [ are
// dropped and the last character is returned.
TEST_F(CallerIoTest, GetKeyDecodesCursorSequences) {
  struct Case {
    const char* typed;
    uint8_t code;
  };
  const Case cases[] = {
      {"\x1B", 27},    {"\x1B[A", 200}, {"\x1B[a", 200}, {"\x1Bx", 'x'},
      {"\x1B[Z", 'Z'}, {"\x1B[C", 205}, {"\x1B[b", 208}, {"q", 'q'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
    for (const char* ch = c.typed; *ch != 0; ++ch) pc::keyboard().push(support::keys::character(*ch));
    EXPECT_EQ(kit::getKey(), c.code);
    // Nothing may be left over, or the rest of a sequence would be read as the next key.
    EXPECT_FALSE(kit::keyWaiting());
  }
}

TEST_F(CallerIoTest, DiscardPendingKeysEmptiesTheKeyboard) {
  pc::keyboard().push({0, 72});
  pc::keyboard().push({'a', 30});
  pc::keyboard().push({0, 59});
  ASSERT_TRUE(kit::keyWaiting());
  kit::discardPendingKeys();
  EXPECT_FALSE(kit::keyWaiting());
  EXPECT_TRUE(pc::keyboard().empty());
}

}  // namespace
