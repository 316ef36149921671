// The transfer window on video memory: its rows and colours, the screen
// and cursor saved under it and put back, the value fields and the bar as
// the counters of a transfer move, and the keys read while it shows.
#include "kit/console/transfer_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bar_rows.h"
#include "comm/comm_status.h"
#include "comm/port_record.h"
#include "kit/console/status_pages.h"
#include "kit/core/door_state.h"
#include "kit/screen/cursor.h"
#include "local_console_fixture.h"
#include "local_kit.h"
#include "machine_harness.h"
#include "pc/chips/video.h"
#include "pc/io/io.h"
#include "pc/runtime/crt.h"
#include "transfer/protocol.h"

namespace {

using support::expectRow;
using support::rowColours;
using support::rowText;

// The cast turns a negative count into a huge one, so callers must keep n at 0 or above.
std::string repeat(int n, char ch) { return std::string(static_cast<std::size_t>(n), ch); }

// The window's rows as they must read, with "{...}" around highlighted cells.
std::vector<std::string> windowRows() {
  // A std::string and not a literal, so that the pieces below can be joined with +.
  const std::string rule(1, '\xC4');
  return {
      " " + repeat(64, '\xC4') + "[DownLoading]-",
      " FileName-:",
      " " + repeat(78, '\xC4'),
      " Estimated-Time" + rule + ":       FileSize" + rule + rule + "--:         Bytes   TroughPut" + rule +
          rule + "--:      CPS",
      " Elapsed-Time" + rule + "--:       Transferred-:         Bytes   Efficiency" + rule + "--:      %",
      " Remaining-Time-:       Remaining" + rule + "--:         Bytes   Total-Errors-:      #",
      " \xDA" + repeat(76, '\xC4') + "\xBF",
      " \xB3 " + repeat(74, '\xB1') + " \xB3",
      " \xC0" + repeat(76, '\xC4') + "\xD9",
      " " + repeat(7, '\xC4') + "[{TESSEL} V2.66 INTERNAL Z-MODEM TRANSFER WINDOW (c) 1995 {Brenner}]" +
          repeat(7, '\xC4') + " ",
  };
}

// A screen full of cells that differ from each other and from the window's.
void fillScreen(pc::Video& video) {
  // The letter moves on by one with both row and column, and the colour is the row number plus
  // one. A block put back one row or column off therefore shows up in the comparison.
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column)
      video.put(column, row, static_cast<uint8_t>('a' + (row + column) % 26), static_cast<uint8_t>(row + 1));
}

std::vector<uint8_t> screenCells() {
  // 80 by 25 cells of two bytes, character and attribute, make 4000. The bytes are copied, so a
  // snapshot stays as it was while the window draws.
  const uint8_t* cells = pc::video().cells();
  return {cells, cells + 4000};
}

// Builds a protocol over a port but moves no data: the tests set its counters by hand, have the
// window draw them and read the cells back from video memory.
class TransferWindowTest : public support::LocalConsoleTest {
 protected:
  // The protocol is given this record's address, so a test can change the baud rate after SetUp
  // and the window's efficiency figure follows.
  comm::PortRecord port;
  transfer::ProtocolHandle p = nullptr;

  void SetUp() override {
    LocalConsoleTest::SetUp();
    port.baud = 2400;
    transfer::initProtocol(p, &port);
    ASSERT_NE(p, nullptr);
    // A full path, of which the window shows the last part.
    p->fileName = "C:\\OUT\\DATA.ZIP";
  }
  void TearDown() override { transfer::doneProtocol(p); }

  // The counters of a transfer as the window reads them.
  void counters(int32_t size, int32_t transferred, uint32_t ticks, uint16_t errors = 0, int32_t start = 0) {
    // Ticks run at about 18.2 a second, so 182 stand for 10 seconds and 91 for 5.
    p->fileSize = size;
    p->bytesTransferred = transferred;
    p->transferTicks = ticks;
    p->totalErrors = errors;
    p->startOffset = start;
  }
  // The two flags are open and close: true, false draws the window, false, true removes it, and
  // neither set only brings the values up to date.
  void refresh() { kit::transferWindow(p, false, false); }
  // Screen row of the window's row.
  static int screenRow(int windowRow) { return pc::crt().windowTop() + windowRow - 1; }
  static std::string field(int windowRow, int column, int width) {
    // Columns are counted from 1, as on the screen, and substr counts from 0.
    return rowText(screenRow(windowRow))
        .substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(width));
  }
  // The bar's 74 cells.
  static std::string bar() { return field(8, 4, 74); }
};

// Opens, refreshes and closes the window on three screens. With the status bar showing, the
// window's rows are found through windowTop and not by fixed numbers.
TEST_F(TransferWindowTest, CoversTheTopRowsAndPutsTheScreenAndCursorBack) {
  using Kind = pc::MachineConfig::VideoKind;
  struct Case {
    const char* name;
    Kind video;
    bool statusBar;
  };
  for (const Case& c : {Case{"colour", Kind::vga, false}, Case{"under the status bar", Kind::vga, true},
                        Case{"monochrome", Kind::mono, false}}) {
    SCOPED_TRACE(c.name);
    // The adapter is chosen before startMachine, which brings the machine up with it; the kit is
    // then initialised anew for that screen.
    run.config.video = c.video;
    run.startMachine();
    support::initialiseLocalKit();
    kit::initHotKeys();
    kit::DoorState& state = kit::doorState();
    state.timeLimitChecking = false;
    if (c.video == Kind::mono) {
      state.monochrome = true;
      state.barTextColour = 0;
      state.barHighlightColour = 0;
      state.barBackColour = 15;
    }
    if (c.statusBar) kit::showStatusPage(5);
    pc::Video& video = pc::video();
    ASSERT_EQ(video.segment(), c.video == Kind::mono ? 0xB000 : 0xB800);
    fillScreen(video);
    pc::Crt& crt = pc::crt();
    // A position, colour and cursor shape that differ from what the window uses, so the checks at
    // the end prove they were put back and not merely left.
    crt.gotoXY(17, 13);
    crt.textAttr = 0x1E;
    kit::setCursorShape('B');
    const std::vector<uint8_t> before = screenCells();

    kit::transferWindow(p, true, false);
    const std::vector<std::string> rows = windowRows();
    for (int row = 1; row <= 10; ++row) {
      SCOPED_TRACE(row);
      const support::ExpectedRow expected = expectRow(rows[static_cast<std::size_t>(row - 1)]);
      EXPECT_EQ(rowText(screenRow(row)), expected.text);
      // On the monochrome screen the highlight and text colours are both 0, so highlighted cells
      // cannot be told from the others.
      if (c.video != Kind::mono) {
        EXPECT_EQ(rowColours(screenRow(row)), expected.highlights);
      }
    }
    // A row takes 160 bytes. With the window's top at row 1, screenRow(11) is 11, so the
    // comparison starts at byte 1600 and covers the remaining 2400.
    EXPECT_EQ(std::memcmp(before.data() + 160 * screenRow(11) - 160,
                          video.cells() + 160 * screenRow(11) - 160, 4000 - 160 * (screenRow(11) - 1)),
              0)
        << "the rows below the window stay";
    EXPECT_FALSE(video.cursorVisible());

    // A refresh between opening and closing must not bring the cursor back, nor spoil the saved
    // screen compared below.
    refresh();
    EXPECT_FALSE(video.cursorVisible());
    kit::transferWindow(p, false, true);
    EXPECT_EQ(screenCells(), before);
    EXPECT_EQ(crt.whereX(), 17);
    EXPECT_EQ(crt.whereY(), 13);
    EXPECT_EQ(crt.textAttr, 0x1E);
    EXPECT_EQ(video.cursorStart(), 0) << "the block cursor is back";
    EXPECT_TRUE(video.cursorVisible());
  }
}

TEST_F(TransferWindowTest, TheRefreshWritesTheCountersInTheirFields) {
  struct Case {
    const char* name;
    int32_t size, transferred;
    uint32_t ticks;
    int32_t baud;
    uint16_t errors;
    int32_t start;
    const char* elapsed;  // 6 cells from column 18 of row 5
    const char *sizeText, *transferredText, *remainingText;
    const char *cps, *efficiency, *errorsText;
    int blocks;
  };
  // In the start offset case only 60000 - 40000 = 20000 bytes count towards the speed: over about
  // 64.5 s that is 309 cps, or 32 percent of the 960 a 9600 bps line carries. Elapsed time rounds
  // to 1:05, and the bar shows 0.6 * 74 = 44.4, so 44 blocks. A baud rate of 0 gives an efficiency
  // of 0 instead of a division by zero.
  const Case cases[] = {
      {"an empty file", 0, 0, 0, 2400, 0, 0, "  0:00", "       0", "       0", "       0", "    0", "    0",
       "    0", 0},
      // 2400 bytes in 10 s on a 2400 bps line: the line's whole capacity.
      {"240 cps at 2400 bps", 4800, 2400, 182, 2400, 0, 0, "  0:10", "    4800", "    2400", "    2400",
       "  240", "  100", "    0", 37},
      {"no ticks yet", 8192, 1024, 0, 2400, 0, 0, "  0:00", "    8192", "    1024", "    7168", "    0",
       "    0", "    0", 9},
      {"a minute and five seconds, errors, a start offset", 100000, 60000, 1175, 9600, 3, 40000, "  1:05",
       "  100000", "   60000", "   40000", "  309", "   32", "    3", 44},
      {"all sent", 5000, 5000, 91, 0, 0, 0, "  0:05", "    5000", "    5000", "       0", " 1000", "    0",
       "    0", 74},
      // 20 million bytes a second over a line that says 9600 bps.
      {"a network line far past its rate", 150000000, 100000000, 91, 9600, 0, 0, "  0:05", " 150000k",
       " 100000k", "50000000", "  20M", "99999", "    0", 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port.baud = c.baud;
    // Opened and closed for each case, so blocks and figures of the one before cannot pass for
    // this one's.
    kit::transferWindow(p, true, false);
    counters(c.size, c.transferred, c.ticks, c.errors, c.start);
    refresh();
    EXPECT_EQ(field(5, 18, 6), c.elapsed);
    EXPECT_EQ(field(4, 38, 8), c.sizeText);
    EXPECT_EQ(field(5, 38, 8), c.transferredText);
    EXPECT_EQ(field(6, 38, 8), c.remainingText);
    EXPECT_EQ(field(4, 69, 5), c.cps);
    EXPECT_EQ(field(5, 69, 5), c.efficiency);
    EXPECT_EQ(field(6, 69, 5), c.errorsText);
    for (int row = 4; row <= 6; ++row) {
      std::string labels = windowRows()[static_cast<std::size_t>(row - 1)];
      // The label rows are shorter than 80 cells; row 4 has 77. Padding them lets the substr for
      // columns 74 to 80 compare the blank end of the row as well.
      labels.resize(80, ' ');
      // The size fields end at column 45 and the figures on the right at column 73. These checks
      // catch a value that runs over into the text behind it.
      EXPECT_EQ(field(row, 46, 6), labels.substr(45, 6)) << "\"Bytes\" stays, row " << row;
      EXPECT_EQ(field(row, 74, 7), labels.substr(73, 7)) << "the unit stays, row " << row;
    }
    EXPECT_EQ(bar(), repeat(c.blocks, '\xDB') + repeat(74 - c.blocks, '\xB1'));
    EXPECT_EQ(field(4, 18, 7), repeat(7, ' ')) << "the estimated time stays blank";
    EXPECT_EQ(field(6, 18, 7), repeat(7, ' ')) << "the remaining time stays blank";
    EXPECT_EQ(rowColours(screenRow(4)).substr(37, 8), repeat(8, 'h')) << "values in the highlight colour";
    // String position 3 is column 4, the first of the bar's 74 cells.
    EXPECT_EQ(rowColours(screenRow(8)).substr(3, 74), repeat(c.blocks, 'h') + repeat(74 - c.blocks, '.'))
        << "blocks in the highlight colour over the shade in the text colour";
    kit::transferWindow(p, false, true);
  }
}

TEST_F(TransferWindowTest, TheFileNameFieldStaysOnItsRow) {
  const std::vector<std::string> rows = windowRows();
  // The field is the name after a space, padded to 78 less the name's
  // length, and never past the row's end.
  for (const std::string name : {"A", "DATA.ZIP", "ABCDEFGHI", "ABCDEFGH.ZIP"}) {
    SCOPED_TRACE(name);
    p->fileName = "D:\\OUT\\" + name;
    kit::transferWindow(p, true, false);
    refresh();
    EXPECT_EQ(rowText(2), expectRow(" FileName-: " + name).text);
    // The field starts at column 12, leaving 69 cells in the row. One letter would ask for 77 and
    // is cut to 69, while the twelve characters of ABCDEFGH.ZIP ask for 66 and leave the last
    // three cells in the text colour.
    const int width = std::min(69, 78 - static_cast<int>(name.size()));
    EXPECT_EQ(rowColours(2).substr(11), repeat(width, 'h') + repeat(69 - width, '.'));
    EXPECT_EQ(rowText(3), expectRow(rows[2]).text) << "the rule below is whole";
    kit::transferWindow(p, false, true);
  }
}

TEST_F(TransferWindowTest, TheBarStartsAgainFromEmptyWhenTheCountGoesBack) {
  kit::transferWindow(p, true, false);
  // 6144 of 8192 is three quarters: 0.75 * 74 = 55.5, cut to 55 blocks. Going back to 2048 gives
  // 18.5, so 18, and the blocks beyond must turn to shade again.
  counters(8192, 6144, 100);
  refresh();
  EXPECT_EQ(bar(), repeat(55, '\xDB') + repeat(19, '\xB1'));
  // The receiver asked for an earlier position.
  counters(8192, 2048, 120);
  refresh();
  EXPECT_EQ(bar(), repeat(18, '\xDB') + repeat(56, '\xB1'));
  counters(8192, 8192, 140);
  refresh();
  EXPECT_EQ(bar(), repeat(74, '\xDB'));
  kit::transferWindow(p, false, true);

  // The next transfer's first count is below the last one shown: the bar
  // is drawn afresh, whatever the row held.
  kit::transferWindow(p, true, false);
  pc::crt().gotoXY(4, 8);
  // Spoils the bar's row on purpose. 100 of 10000 bytes is 0.74 of a block, so none is drawn, and
  // the X cells vanish only if the whole shade is written again.
  pc::crt().write(repeat(74, 'X'));
  counters(10000, 100, 10);
  refresh();
  EXPECT_EQ(bar(), repeat(74, '\xB1'));
  kit::transferWindow(p, false, true);
}

TEST_F(TransferWindowTest, BarBlocksAndElapsedTexts) {
  struct Blocks {
    uint16_t width;
    double fraction;
    std::size_t shown;
  };
  // Blocks are cut and not rounded: 0.999 * 74 = 73.9 shows 73, so the bar fills up only at the
  // end. A fraction above 1 stops at the full width.
  for (const Blocks& b : {Blocks{74, 0, 0}, Blocks{74, 0.5, 37}, Blocks{74, 0.999, 73}, Blocks{74, 1, 74},
                          Blocks{10, 0.25, 2}, Blocks{74, 1.5, 74}}) {
    SCOPED_TRACE(b.fraction);
    // Clears the last bar and puts the cursor at the top left, where drawBarBlocks starts writing.
    pc::crt().clrScr();
    kit::drawBarBlocks(b.width, b.fraction);
    EXPECT_EQ(rowText(1),
              repeat(static_cast<int>(b.shown), '\xDB') + repeat(80 - static_cast<int>(b.shown), ' '));
  }
  struct Elapsed {
    uint32_t seconds;
    const char* text;
  };
  // Minutes are padded to three places, giving six cells. 59999 s is 999 * 60 + 59, the last value
  // that fits; one second more widens the text to seven cells instead of cutting it.
  for (const Elapsed& e : {Elapsed{0, "  0:00"}, Elapsed{9, "  0:09"}, Elapsed{65, "  1:05"},
                           Elapsed{59999, "999:59"}, Elapsed{60000, "1000:00"}})
    EXPECT_EQ(kit::elapsedText(e.seconds).str(), e.text);
}

TEST_F(TransferWindowTest, OnlyEscCountsAndEveryKeyIsTaken) {
  struct Case {
    const char* name;
    std::vector<pc::Keystroke> keys;
    std::vector<bool> answers;  // one call each, then one with nothing waiting
  };
  // escPressed takes one byte a call. An extended key is two bytes, 0 and then its scan code, so
  // it needs two calls before the one that finds nothing waiting.
  const Case cases[] = {
      {"Esc", {support::keys::kEscape}, {true, false}},
      {"a letter", {support::keys::character('a')}, {false, false}},
      {"a cursor key, one byte a call", {support::keys::kLeft}, {false, false, false}},
      // Alt-] reads as 0 and scan code 27, which is no Esc.
      {"an extended key with scan code 27", {pc::Keystroke{0, 27}}, {false, false, false}},
      {"a letter, then Esc", {support::keys::character('x'), support::keys::kEscape}, {false, true, false}},
      {"nothing", {}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const pc::Keystroke& key : c.keys) pc::keyboard().push(key);
    for (std::size_t call = 0; call < c.answers.size(); ++call)
      EXPECT_EQ(kit::escPressed(), c.answers[call]) << call;
    // The queue must end empty, or a leftover byte would be read by the next case or, in a door,
    // by whatever asks for a key next.
    EXPECT_FALSE(pc::crt().keyPressed());
  }
}

TEST_F(TransferWindowTest, NothingIsSentOrShownWithoutAPortThatCanCarryTheTransfer) {
  // A port with its own rings whose output ring cannot hold a subpacket.
  comm::PortRecord smallPort;
  smallPort.ownBuffers = true;
  smallPort.outSize = 2048;
  struct Case {
    const char* name;
    bool localMode;
    comm::PortRecord* port;
    uint16_t status;
  };
  for (const Case& c :
       {Case{"local mode", true, nullptr, 0}, Case{"a small output ring", false, &smallPort, 19936}}) {
    SCOPED_TRACE(c.name);
    kit::DoorState& state = kit::doorState();
    state.localMode = c.localMode;
    state.callPort = c.port;
    // Cleared in both cases, so a status found afterwards was set by this call and not by the one
    // before.
    comm::setCommStatus(0);
    fillScreen(pc::video());
    const std::vector<uint8_t> before = screenCells();
    EXPECT_FALSE(kit::sendFileToCaller("SEND.ZIP"));
    EXPECT_EQ(comm::getCommStatus(), c.status);
    // The refusal must come before the window opens: not one cell may have changed.
    EXPECT_EQ(screenCells(), before);
    if (c.port != nullptr) {
      // Compared with a freshly made record, so a hook left behind on the refused port is noticed.
      EXPECT_EQ(c.port->abortCheck, comm::PortRecord{}.abortCheck) << "no abort check installed";
    }
  }
}

TEST(FittedFiguresTest, ValuesTooWideForTheirFieldTakeAUnitOrTheWidestThatFits) {
  struct CountCase {
    int32_t value;
    uint8_t width;
    const char* text;
  };
  // The smallest unit that fits the width is used, and the rest is cut off. 17260933 would be
  // 17260k, six cells for a field of five, so it becomes 17M. INT32_MIN needs six for -2147M and
  // goes on to -2G. At width 8, 99999999 still fits as it is and 100000000 turns into 100000k.
  const CountCase counts[] = {
      {0, 5, "    0"},
      {99999, 5, "99999"},
      {100000, 5, " 100k"},
      {17260933, 5, "  17M"},
      {999999999, 5, " 999M"},
      {INT32_MAX, 5, "2147M"},
      {INT32_MIN, 5, "  -2G"},
      {-99999, 5, " -99k"},
      {99999999, 8, "99999999"},
      {100000000, 8, " 100000k"},
      {INT32_MAX, 8, "2147483k"},
  };
  for (const CountCase& c : counts) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(std::string(kit::fittedCount(c.value, c.width).view()), c.text);
  }
  struct PercentCase {
    double value;
    const char* text;
  };
  // A percentage is rounded and takes no unit. 99999.4 rounds to 99999 and fits; 99999.6 would
  // round to 100000, six digits, so the widest value for five cells stands instead. For negative
  // values the sign takes one cell, which leaves -9999.
  const PercentCase percents[] = {
      {0, "    0"},         {100, "  100"},         {99999.4, "99999"},
      {99999.6, "99999"},   {1798010.4, "99999"},   {-12345, "-9999"},
  };
  for (const PercentCase& c : percents) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(std::string(kit::fittedPercent(c.value, 5).view()), c.text);
  }
}

}  // namespace
