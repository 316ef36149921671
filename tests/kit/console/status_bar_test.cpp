// The sysop's status bar on video memory: the pages' texts and colours,
// the marks, monochrome colours, single fields, and the text window with
// the cursor around the bar.
#include "kit/console/status_bar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bar_rows.h"
#include "kit/console/hot_keys.h"
#include "kit/console/status_pages.h"
#include "kit/core/door_state.h"
#include "local_console_fixture.h"
#include "local_kit.h"
#include "machine_harness.h"
#include "pc/chips/video.h"
#include "pc/io/io.h"
#include "pc/runtime/crt.h"
#include "screen_rows.h"

namespace {

using support::expectRow;
using support::rowColours;
using support::rowText;

// Draws the bar's pages and fields and reads them back from video memory. SetUp() fills one
// caller's record, showStatusPage() turns it into two rows, and expectBarRows() compares these
// with patterns in which braces enclose the highlighted parts and an underscore holds a mark's
// place. The later tests look at what surrounds the bar: the window, the cursor and the text
// attribute must let the caller's output go on beneath it. Bar rows and columns count from 1,
// while pc::video() counts from 0.
std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

class StatusBarTest : public support::LocalConsoleTest {
 protected:
  void SetUp() override {
    // The call has to be set up first, because the record filled next belongs to the kit's state.
    LocalConsoleTest::SetUp();
    fillCaller(kit::doorState().dropFile);
  }

  // The values try the fields' widths and signs as well as their places: short and long numbers, a
  // zero and two negative credits.
  static void fillCaller(kit::DropFileRecord& drop) {
    using R = kit::DropFileRecord;
    drop.setStringAt(R::kUserName, R::kNameLimit, "Ada Lovelace");
    drop.setStringAt(R::kLocation, R::kLocationLimit, "Oslo, Norway");
    drop.setStringAt(R::kComment, R::kCommentLimit, "Calls from work");
    drop.setSecurityLevel(120);
    drop.setWordAt(R::kUploads, 42);
    // Page two shows 2: the amount is divided by 1,000,000 and the remainder dropped. Division by
    // 1,048,576 would turn the 12'000'000 of the downloads into 11, and the page shows 12.
    drop.setLongAt(R::kUploadAmount, 2'500'000);
    drop.setWordAt(R::kMessagesPosted, 7);
    drop.setWordAt(R::kCalls, 1234);
    drop.setWordAt(R::kDownloads, 3);
    drop.setLongAt(R::kDownloadAmount, 12'000'000);
    drop.setWordAt(R::kMessagesReceived, 9876);
    drop.setLongAt(R::kUploadedWeek, 1'234'567);
    drop.setLongAt(R::kUploadedMonth, 7'654'321);
    drop.setLongAt(R::kByteCredits, -5);
    drop.setLongAt(R::kDownloadedWeek, 0);
    drop.setLongAt(R::kDownloadedMonth, 99'999'999);
    // The word is read as a signed number, so page three shows -2 and not 65534.
    drop.setWordAt(R::kFileCredits, 0xFFFE);
    drop.setLongAt(R::kConnectRate, 28800);
    drop.setWordAt(R::kTopUploadCps, 1650);
    drop.setStringAt(R::kLastDate, R::kDateLimit, "03-06-95");
    drop.setStringAt(R::kFirstDate, R::kDateLimit, "01-02-93");
    drop.setLongAt(R::kLockedRate, 115200);
    drop.setWordAt(R::kTopDownloadCps, 3300);
    drop.setStringAt(R::kLastTime, R::kDateLimit, "21:15");
    drop.setStringAt(R::kBirthDate, R::kDateLimit, "12-10-15");
  }

  // Text and colours are compared apart, so a right text in a wrong colour fails on its own line.
  // The braces of the pattern take no column.
  static void expectBarRows(const std::string& line1, const std::string& line2) {
    const support::ExpectedRow row1 = expectRow(line1);
    const support::ExpectedRow row2 = expectRow(line2);
    EXPECT_EQ(rowText(1), row1.text);
    EXPECT_EQ(rowColours(1), row1.highlights);
    EXPECT_EQ(rowText(2), row2.text);
    EXPECT_EQ(rowColours(2), row2.highlights);
  }

  // gotoXY() counts from the window's top, so the screen row is converted: row 10 becomes 8 under
  // the bar, where the window starts at 3, and stays 10 without it.
  static void placeCursor(int column, int screenRow) {
    pc::crt().gotoXY(column, screenRow - pc::crt().windowTop() + 1);
  }
};

TEST_F(StatusBarTest, EachPageShowsItsTwoLines) {
  kit::doorState().aboutText = "Logon-mode selector";
  struct Case {
    uint8_t page;
    std::string line1, line2;
  };
  // Texts are padded on the right and counts on the left: the name's 12 characters get 18 blanks
  // to make 30, the comment's 15 get 30 to make 45, and 42 uploads stand in five places. The rates
  // and dates of page four take just the width they need.
  const Case cases[] = {
      {1, " User [{Ada Lovelace" + spaces(18) + "}][{Oslo, Norway" + spaces(18) + "}]  Vip [_]",
       " Comment [{Calls from work" + spaces(30) + "}]  Help F5-F8   Chat [_]"},
      {2, " LvL [{120}] UL(#/Mb) [{   42}/{    2}] Posted  [{    7}] Calls [{ 1234}]",
       " Min [{ 45}] DL(#/Mb) [{    3}/{   12}] Recived [{ 9876}] Kill User [_]"},
      {3, " UL Week [{    1234567}]      UL Month [{    7654321}]      Byte Cred [{         -5}]",
       " DL Week [{          0}]      UL Month [{   99999999}]      File Cred [{         -2}]"},
      {4, " Baud rate  [{28800}] Top UL CPS [{1650}] Lastdate [{03-06-95}] First date [{01-02-93}]",
       " Lock rate [{115200}] Top DL CPS [{3300}] Lasttime [{21:15}] Birthdate  [{12-10-15}]"},
      {5, " Alt: [{C}]hat    Send [{G}]arbage    [{H}]ang Up    [{Q}]uit Door    Clean [{S}]creen",
       "      [{T}]ype File    [{Z}]end File  [{J}]ump 2 Dos [{L}]ockout"},
      {6, " Shift: [{\x18}] Inc Time 1 Min    [{\x1A}] Inc Time 5 Min    To Inc Acx 5 [{Page Up}]",
       "        [{\x19}] Dec Time 1 Min    [{\x1B}] Dec Time 5 Min    To Dec Acx 5 [{Page Down}]"},
      {7, " Shift: [{Insert}] Toggle Vip  User    [{Home}] Will Send Bell To Wpke User Up ;)",
       "        [{Delete}] Toggle Kill User    [{End}]  Toggle 25/43/50 Screen Lines Mode"},
      {8, " [{F1}]..[{F4}] Information  [{F5}] Help: Alt Keys  [{F6}] Help: Arrow/PgUp/PgDn Keys",
       " [{F7}] Help: Ins/Home/Del/End Keys  [{F9}] About Door  [{F10}] Removes The Bar"},
      {9, "Logon-mode selector",
       " \xC4\xC4{[} {TESSEL} Version 2.66  (c) 1993-1995 {Ola Brenner}  Doors that open {]}\xC4\xC4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.page));
    kit::showStatusPage(c.page);
    EXPECT_EQ(kit::doorState().barPage, c.page);
    expectBarRows(c.line1, c.line2);
    // The highlight is a state kept between writes; left on, it would carry over into what is
    // written next.
    EXPECT_FALSE(kit::doorState().barHighlightOn) << "every line ends in the plain colour";
  }
}

TEST_F(StatusBarTest, FieldsAreCutOrPaddedToTheirWidth) {
  using R = kit::DropFileRecord;
  kit::DropFileRecord& drop = kit::doorState().dropFile;
  // A name of exactly 30 fills its field with no padding, while 30 of the location's 40 characters
  // are shown, so the brackets stay in their columns.
  drop.setStringAt(R::kUserName, R::kNameLimit, std::string(30, 'N'));
  drop.setStringAt(R::kLocation, R::kLocationLimit, std::string(40, 'C'));
  kit::showStatusPage(1);
  expectBarRows(" User [{" + std::string(30, 'N') + "}][{" + std::string(30, 'C') + "}]  Vip [_]",
                " Comment [{Calls from work" + spaces(30) + "}]  Help F5-F8   Chat [_]");
}

TEST_F(StatusBarTest, AnAboutLineLongerThanTheScreenStopsAtItsEdge) {
  kit::doorState().aboutText = std::string(100, 'a');
  pc::crt().gotoXY(5, 7);
  kit::showStatusPage(9);
  EXPECT_EQ(rowText(1), std::string(80, 'a'));
  EXPECT_EQ(rowText(3), spaces(80)) << "nothing ran on into the window";
  // Row 6 counted from 0 is screen row 7, where the cursor stood before the page was drawn.
  EXPECT_EQ(pc::video().cursorRow(), 6);
}

TEST_F(StatusBarTest, MarksBlinkInTheirColoursAndClearToBlanks) {
  struct Case {
    const char* name;
    uint8_t page;
    std::size_t flag;
    int column, row;
    uint8_t attribute;  // the mark's, on the bar's grey
  };
  const Case cases[] = {
      {"VIP", 1, kit::DropFileRecord::kVipMark, 78, 1, 0xFA},
      {"chat request", 1, kit::DropFileRecord::kChatRequest, 78, 2, 0xFC},
      {"kill", 2, kit::DropFileRecord::kKillMark, 62, 2, 0xFC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::DropFileRecord& drop = kit::doorState().dropFile;
    for (bool set : {true, false}) {
      drop.setByteAt(c.flag, set ? 7 : 0);  // any non-zero byte is set
      kit::showStatusPage(c.page);
      EXPECT_EQ(pc::video().charAt(c.column - 1, c.row - 1), set ? 0x04 : ' ');
      // The attribute is the same for a set and a cleared mark, so just the character changes.
      // 0xFA is blinking light green on grey, 0xFC blinking light red.
      EXPECT_EQ(pc::video().attrAt(c.column - 1, c.row - 1), c.attribute);
      // The brackets on either side show that the mark went into its one place and overwrote
      // nothing.
      EXPECT_EQ(pc::video().charAt(c.column - 2, c.row - 1), '[');
      EXPECT_EQ(pc::video().charAt(c.column, c.row - 1), ']');
    }
  }
}

TEST_F(StatusBarTest, MonochromeFieldsTakeColoursTheScreenShows) {
  kit::doorState().monochrome = true;
  struct Case {
    uint8_t foreground, background;
    uint8_t attribute;
  };
  // Background 7 gives reverse video, 0x70, and the others here give black. On black, foregrounds
  // 0 to 7 turn to 7 and 8 to 15 to 15, and 128 adds the blink bit: 138 is 128 + 10, hence 0x8F.
  // On grey, 128 itself stays steady while 129 blinks.
  const Case cases[] = {
      {4, 7, 0x70},   {128, 7, 0x70}, {129, 7, 0xF0},  {140, 7, 0xF0},    {0, 1, 0x07},   {6, 15, 0x07},
      {7, 2, 0x07},   {8, 0, 0x0F},   {14, 3, 0x0F},   {15, 7 + 8, 0x0F}, {128, 4, 0x87}, {134, 4, 0x87},
      {135, 4, 0x87}, {136, 4, 0x8F}, {138, 15, 0x8F}, {142, 4, 0x8F},    {143, 4, 0x8F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.foreground} << " on " << int{c.background});
    kit::drawBarField(c.foreground, c.background, 10, 1, "x");
    EXPECT_EQ(pc::video().charAt(9, 0), 'x');
    EXPECT_EQ(pc::video().attrAt(9, 0), c.attribute);
  }
}

TEST_F(StatusBarTest, AFieldOutsideTheBarRowsDrawsNothing) {
  struct Case {
    uint8_t column, row;
    bool drawn;
  };
  const Case cases[] = {{1, 1, true},   {80, 2, true}, {0, 1, false},
                        {81, 1, false}, {5, 3, false}, {5, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.column} << "," << int{c.row});
    // Wipes the 'Z' of the case before, which the count over the whole screen would otherwise
    // include.
    pc::crt().clrScr();
    pc::crt().gotoXY(4, 9);
    kit::drawBarField(14, 1, c.column, c.row, "Z");
    int found = 0;
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < 80; ++column) found += pc::video().charAt(column, row) == 'Z';
    EXPECT_EQ(found, c.drawn ? 1 : 0);
    // The cursor and the attribute stay as they were whether or not the field was drawn, although
    // it has colours of its own.
    EXPECT_EQ(pc::crt().whereX(), 4);
    EXPECT_EQ(pc::crt().whereY(), 9);
    EXPECT_EQ(pc::crt().textAttr, 0x07);
  }
}

TEST_F(StatusBarTest, TheWindowMakesRoomOnceAndTheCursorKeepsItsScreenRow) {
  pc::Crt& crt = pc::crt();
  crt.textAttr = 0x1E;
  placeCursor(17, 10);
  kit::showStatusPage(1);
  // The second call must find the window already moved; making room again would shift the cursor's
  // row a second time.
  kit::showStatusPage(1);
  EXPECT_EQ(crt.windowTop(), 3);
  EXPECT_EQ(crt.windowBottom(), 25);
  // Screen row 10 in a window that starts at row 3 is 10 - 3 + 1 = 8; the video's cursor row,
  // counted from 0, is 9.
  EXPECT_EQ(crt.whereY(), 8);
  EXPECT_EQ(crt.whereX(), 17);
  EXPECT_EQ(pc::video().cursorRow(), 9);
  EXPECT_EQ(crt.textAttr, 0x1E);
  EXPECT_TRUE(pc::video().cursorVisible());

  kit::showStatusPage(kit::kRemoveBarPage);
  EXPECT_EQ(crt.windowTop(), 1);
  EXPECT_EQ(crt.whereY(), 10);
  EXPECT_EQ(crt.whereX(), 17);
  EXPECT_FALSE(kit::doorState().barVisible);
  EXPECT_EQ(kit::doorState().barPage, 1) << "F10 keeps the page";
  // The bar rows are blank in the caller's colours.
  EXPECT_EQ(rowText(1), spaces(80));
  // A cell in the middle of the second bar row, blank in the 0x1E set at the start and not in the
  // bar's grey.
  EXPECT_EQ(pc::video().attrAt(40, 1), 0x1E);
  // Removing a bar that is already gone must not move the window or the cursor again.
  kit::showStatusPage(kit::kRemoveBarPage);
  EXPECT_EQ(crt.windowTop(), 1);
  EXPECT_EQ(crt.whereY(), 10);
}

TEST_F(StatusBarTest, TheCallersOutputScrollsUnderTheBar) {
  kit::showStatusPage(5);
  const std::string barRow1 = rowText(1);
  // Row 23 of the window is the last row of the screen, 25, so each of the thirty lines scrolls.
  pc::crt().gotoXY(1, 23);
  for (int line = 0; line < 30; ++line) pc::crt().write("line\r\n");
  EXPECT_EQ(rowText(1), barRow1);
  EXPECT_EQ(support::screenRow(3), "line");
  // The last line break leaves row 25 empty, so the newest text is in row 24.
  EXPECT_EQ(support::screenRow(24), "line");
}

TEST_F(StatusBarTest, ACursorInTheBarRowsGoesToTheWindowsFirstRow) {
  // Row 2 would become 2 - 3 + 1 = 0 in the new window, so the cursor goes to row 1 and keeps its
  // column.
  placeCursor(33, 2);
  kit::showStatusPage(8);
  EXPECT_EQ(pc::crt().whereY(), 1);
  EXPECT_EQ(pc::crt().whereX(), 33);
}

TEST_F(StatusBarTest, OtherPageNumbersDoNothing) {
  // 0 is also what barPage holds before a page has been shown, so the state must look untouched
  // after each of these.
  for (uint8_t page : {0, 11, 255}) {
    kit::showStatusPage(page);
    EXPECT_FALSE(kit::doorState().barVisible);
    EXPECT_EQ(kit::doorState().barPage, 0);
    EXPECT_EQ(rowText(1), spaces(80));
  }
}

}  // namespace
