// The sysop's hot keys at the local keyboard: which keys count (and which
// only with Shift), the limits of the level and the minutes, the fields
// they redraw, and the keys' features in local mode.
#include "kit/console/hot_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bar_rows.h"
#include "comm/tick_timer.h"
#include "kit/console/prompt.h"
#include "kit/console/status_pages.h"
#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "local_console_fixture.h"
#include "local_kit.h"
#include "machine_harness.h"
#include "pc/chips/clock.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/memory.h"
#include "pc/chips/speaker.h"
#include "pc/chips/video.h"
#include "pc/console/console.h"
#include "pc/console/screen_text.h"
#include "pc/io/io.h"
#include "pc/runtime/crt.h"
#include "screen_rows.h"

namespace {

using support::rowColours;
using support::rowText;
using support::screenRow;

// Pushes keystrokes through the machine's keyboard into the hot-key handler and checks what comes
// of them in the door state, the rows of video memory, the cursor and window, and the speaker's
// recorded tones. Most tests send one key with press(). Features that prompt, page or chat read
// more keys while the handler is still running, so typeLater() has to schedule those before
// press() is called. The status page shown beforehand decides which fields a key redraws. The file
// sender and the shell are replaced by callbacks that note their arguments in seamCalls, which a
// test clears before it counts.
constexpr uint8_t kShift = pc::shift::kLeftShift;

// Scan codes of the PC keyboard.
namespace scan {
// F1 to F10 run from 59 to 68 without a gap, so a page's key can be worked out from kF1; F11
// stands apart at 133.
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                  kPgDn = 81, kInsert = 82, kDelete = 83, kF1 = 59, kF10 = 68, kF11 = 133;
// Alt with a letter gives character 0 and the letter key's own scan code, so these go through
// extended() like the cursor keys.
constexpr uint8_t kAltT = 20, kAltS = 31, kAltG = 34, kAltJ = 36, kAltZ = 44, kAltX = 45, kAltC = 46;
}  // namespace scan

// An extended key has character 0 and is told by its scan code. The shift flags travel in the
// keystroke, so Up is {0, 72, 0} and Shift+Up is {0, 72, kShift}.
pc::Keystroke extended(uint8_t scanCode, uint8_t shiftFlags = 0) { return {0, scanCode, shiftFlags}; }

// The key helpers are static because the keyboard, the clock and the kit are reached through
// global accessors; useDisplayDirectory() needs the fixture's own temporary directory and is not.
class HotKeysTest : public support::LocalConsoleTest {
 protected:
  // The key as the key wait gets it: read from the keyboard (the shift
  // flags then read as the keystroke's), then offered to the hot keys.
  // Returns whether it was a hot key.
  static bool press(pc::Keystroke keystroke, uint8_t* code = nullptr) {
    pc::keyboard().push(keystroke);
    uint8_t key = kit::readLocalKey();
    bool handled = kit::handleSysopKey(key);
    // Copied out after the handler has run, because a hot key may leave another code in key: chat
    // started by Alt-C leaves its closing Esc, 27.
    if (code != nullptr) *code = key;
    return handled;
  }

  // Keys typed one after another from now on, a millisecond apart (more
  // than the keyboard's buffer holds at once).
  static void typeLater(const std::vector<pc::Keystroke>& keystrokes) {
    // Times are in microseconds, so three keys fall due 1000, 2000 and 3000 after the present
    // moment. None is due yet, so a hot key pushed by press() straight afterwards is read before
    // them.
    int64_t at = pc::clock().localMicros();
    for (const pc::Keystroke& keystroke : keystrokes) pc::keyboard().schedule(at += 1000, keystroke);
  }
  // Gives just the characters of the text. Prompts and chat go on reading until Enter or Esc, so a
  // test adds the closing key itself.
  static std::vector<pc::Keystroke> typed(const std::string& text) {
    std::vector<pc::Keystroke> keystrokes;
    for (char ch : text) keystrokes.push_back(support::keys::character(ch));
    return keystrokes;
  }
  // Lets chat find the CHATSTART.ASC and CHATEND.ASC that a test writes to its temporary
  // directory. The path is stored with a slash at its end.
  void useDisplayDirectory() {
    kit::doorState().hostConfig.setStringAt(kit::HostConfigRecord::kDisplayDirectory,
                                            kit::HostConfigRecord::kDirectoryLimit, dir.path() + "/");
  }
};

TEST_F(HotKeysTest, ShiftKeysCountOnlyWithShiftHeldAndOthersNeverNeedIt) {
  struct Case {
    const char* name;
    pc::Keystroke keystroke;
    bool handled;
  };
  // Both Shift keys count and Ctrl does not stand in for them. Holding Shift does no harm to a key
  // that works without it, as F10 shows. Alt-X and F11 are extended keys with no feature, so they
  // are refused like ordinary typing.
  const Case cases[] = {
      {"Up", extended(scan::kUp), false},
      {"Shift+Up", extended(scan::kUp, kShift), true},
      {"right Shift+Up", extended(scan::kUp, pc::shift::kRightShift), true},
      {"Ctrl+Up", extended(scan::kUp, pc::shift::kCtrl), false},
      {"Right", extended(scan::kRight), false},
      {"Left", extended(scan::kLeft), false},
      {"Down", extended(scan::kDown), false},
      {"PgUp", extended(scan::kPgUp), false},
      {"PgDn", extended(scan::kPgDn), false},
      {"Insert", extended(scan::kInsert), false},
      {"Home", extended(scan::kHome), false},
      {"Shift+Home", extended(scan::kHome, kShift), true},
      {"F1", extended(scan::kF1), true},
      {"Shift held with F10", extended(scan::kF10, kShift), true},
      {"Alt-S", extended(scan::kAltS), true},
      {"Alt-X", extended(scan::kAltX), false},
      {"F11", extended(scan::kF11), false},
      {"a", support::keys::character('a'), false},
      {"Esc", support::keys::kEscape, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t code = 0;
    // Extended keys have character 0 and so skip the check for an unchanged code below; in this
    // table it applies to 'a' and Esc.
    const uint8_t before = static_cast<uint8_t>(c.keystroke.character != 0 ? c.keystroke.character : 0);
    EXPECT_EQ(press(c.keystroke, &code), c.handled);
    if (!c.handled && before != 0) {
      EXPECT_EQ(code, before) << "the key goes on unchanged";
    }
  }
}

TEST_F(HotKeysTest, ThePlainArrowReachesTheDoorThroughTheKeyWait) {
  // Both keys are waiting before the wait begins. It has to act on Shift+Up by itself, taking the
  // limit from 45 to 46, and go on to the plain arrow; returning after the first key would give
  // the wrong code.
  pc::keyboard().push(extended(scan::kUp, kShift));
  pc::keyboard().push(extended(scan::kRight));
  EXPECT_EQ(kit::waitKey(), kit::key::kRight);
  EXPECT_EQ(kit::doorState().timeLimitMinutes, 46);
}

TEST_F(HotKeysTest, TheSecurityLevelStaysWithin0To255) {
  struct Case {
    uint16_t level;
    uint8_t scanCode;
    uint16_t result;
  };
  // A step is 5. Going up, 253 stops at 255, and 65535 does too, although 65540 no longer fits in
  // 16 bits. Going down, a result still above 255 becomes 0: 300 - 5 = 295 gives 0, while 259 - 5
  // = 254 is in range and is kept.
  const Case cases[] = {
      {100, scan::kPgUp, 105},   {253, scan::kPgUp, 255}, {300, scan::kPgUp, 255},
      {65535, scan::kPgUp, 255}, {100, scan::kPgDn, 95},  {5, scan::kPgDn, 0},
      {3, scan::kPgDn, 0},       {300, scan::kPgDn, 0},   {259, scan::kPgDn, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level << (c.scanCode == scan::kPgUp ? " up" : " down"));
    // Each case sets its own level, so the steps of earlier cases do not add up.
    kit::doorState().dropFile.setSecurityLevel(c.level);
    EXPECT_TRUE(press(extended(c.scanCode, kShift)));
    EXPECT_EQ(kit::doorState().dropFile.securityLevel(), c.result);
  }
}

TEST_F(HotKeysTest, TheTimeAllowanceStaysWithin0To999) {
  struct Case {
    int16_t minutes;
    uint8_t scanCode;
    int16_t result;
  };
  // Up and Down step by 1, Right and Left by 5. Each direction checks just the limit it moves
  // towards: -7 up gives -6 and 1200 down gives 1199, both still out of range, while -7 down gives
  // 0 and 1200 up gives 999.
  const Case cases[] = {
      {45, scan::kUp, 46},    {999, scan::kUp, 999},    {45, scan::kDown, 44},  {0, scan::kDown, 0},
      {45, scan::kRight, 50}, {997, scan::kRight, 999}, {45, scan::kLeft, 40},  {3, scan::kLeft, 0},
      {-7, scan::kDown, 0},   {-7, scan::kUp, -6},      {1200, scan::kUp, 999}, {1200, scan::kDown, 1199},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minutes << " scan " << int{c.scanCode});
    kit::doorState().timeLimitMinutes = c.minutes;
    EXPECT_TRUE(press(extended(c.scanCode, kShift)));
    EXPECT_EQ(kit::doorState().timeLimitMinutes, c.result);
  }
}

TEST_F(HotKeysTest, LevelAndMinutesAreRedrawnOnlyWhilePageTwoShows) {
  kit::DoorState& state = kit::doorState();
  state.dropFile.setSecurityLevel(20);
  state.startMinute = 25;  // five minutes of the call have gone
  // Eight minutes allowed less the five gone leave the 3 that page two shows first.
  state.timeLimitMinutes = 8;
  kit::showStatusPage(2);
  EXPECT_EQ(rowText(2).substr(0, 11), " Min [  3] ");
  press(extended(scan::kPgUp, kShift));
  // The allowance falls from 8 to 3 with five minutes already gone, which would leave -2. The
  // field shows 0, while timeLimitMinutes keeps the 3.
  press(extended(scan::kLeft, kShift));
  EXPECT_EQ(rowText(1).substr(0, 11), " LvL [ 25] ");
  EXPECT_EQ(rowText(2).substr(0, 11), " Min [  0] ") << "the count stops at 0";
  // Characters 6 to 8 are the three places between the brackets, so the redrawn number keeps the
  // highlight colour, its leading blanks included.
  EXPECT_EQ(rowColours(1).substr(6, 3), "hhh");
  EXPECT_EQ(rowColours(2).substr(6, 3), "hhh");

  kit::showStatusPage(1);
  // Page one has neither field nor the kill mark, so both rows must stay as they are although the
  // keys below still change the values.
  const std::string pageOne = rowText(1) + rowText(2);
  press(extended(scan::kPgUp, kShift));
  press(extended(scan::kUp, kShift));
  press(extended(scan::kDelete, kShift));
  EXPECT_EQ(rowText(1) + rowText(2), pageOne);

  kit::showStatusPage(2);
  // Removing the bar leaves barPage at 2. A redraw that asked for the page number alone would
  // write into the blank rows, so it also has to know that the bar is down.
  kit::showStatusPage(kit::kRemoveBarPage);
  press(extended(scan::kPgUp, kShift));
  press(extended(scan::kUp, kShift));
  press(extended(scan::kDelete, kShift));
  EXPECT_EQ(rowText(1), std::string(80, ' '));
  EXPECT_EQ(rowText(2), std::string(80, ' '));
  // All the presses counted, drawn or not: the level went 20, 25, 30, 35 and the minutes 8, 3, 4,
  // 5.
  EXPECT_EQ(state.dropFile.securityLevel(), 35);
  EXPECT_EQ(state.timeLimitMinutes, 5);
}

TEST_F(HotKeysTest, InsertAndDeleteToggleTheMarksShownOnTheirPages) {
  kit::DropFileRecord& drop = kit::doorState().dropFile;
  kit::showStatusPage(1);
  press(extended(scan::kInsert, kShift));
  EXPECT_TRUE(drop.vip());
  // charAt() and attrAt() count from 0, so this is column 78 of the first row, between the
  // brackets after "Vip".
  EXPECT_EQ(pc::video().charAt(77, 0), 0x04);
  press(extended(scan::kInsert, kShift));
  EXPECT_FALSE(drop.vip());
  EXPECT_EQ(pc::video().charAt(77, 0), ' ');

  kit::showStatusPage(2);
  press(extended(scan::kDelete, kShift));
  EXPECT_TRUE(drop.kill());
  EXPECT_EQ(pc::video().charAt(61, 1), 0x04);
  // 0xFC is the blink bit, a grey background (7) and light red (12).
  EXPECT_EQ(pc::video().attrAt(61, 1), 0xFC);
  press(extended(scan::kDelete, kShift));
  EXPECT_FALSE(drop.kill());
  EXPECT_EQ(pc::video().charAt(61, 1), ' ');
}

TEST_F(HotKeysTest, FunctionKeysShowPagesAndF10RemovesTheBar) {
  for (uint8_t page = 1; page <= 9; ++page) {
    // Page 9 gives 59 + 9 - 1 = 67, the scan code of F9.
    EXPECT_TRUE(press(extended(static_cast<uint8_t>(scan::kF1 + page - 1))));
    EXPECT_EQ(kit::doorState().barPage, page);
    EXPECT_TRUE(kit::doorState().barVisible);
  }
  EXPECT_TRUE(press(extended(scan::kF10)));
  EXPECT_FALSE(kit::doorState().barVisible);
  EXPECT_EQ(kit::doorState().barPage, 9);
}

TEST_F(HotKeysTest, AltSClearsTheWindowAndAltGSendsPrintableGarbage) {
  kit::sendText("Something on the screen");
  EXPECT_TRUE(press(extended(scan::kAltS)));
  EXPECT_EQ(screenRow(1), "");
  // The length and the bytes may differ from press to press, so the limits are tried twenty times.
  for (int round = 0; round < 20; ++round) {
    // With the window cleared the garbage starts in column 1, so the cursor column less one is its
    // length: column 9 means 8 characters. The longest, 22, still fits the row.
    pc::crt().clrScr();
    EXPECT_TRUE(press(extended(scan::kAltG)));
    const std::string sent = rowText(1).substr(0, pc::crt().whereX() - 1);
    EXPECT_GE(sent.size(), 8u);
    EXPECT_LE(sent.size(), 22u);
    for (char ch : sent) {
      // Compared as unsigned, since a byte above 127 would be negative where char is signed.
      EXPECT_GE(static_cast<uint8_t>(ch), 33);
      EXPECT_LE(static_cast<uint8_t>(ch), 254);
    }
  }
}

TEST_F(HotKeysTest, ShiftEndSwitchesBetween25And50Lines) {
  pc::crt().gotoXY(1, 20);
  // Puts something in row 20, so that finding the row empty after the switch shows that the screen
  // was cleared.
  kit::sendText("before");
  press(extended(scan::kEnd, kShift));
  EXPECT_EQ(pc::video().rows(), 50);
  EXPECT_TRUE(kit::doorState().tallScreen);
  EXPECT_EQ(pc::crt().windowBottom(), 50);
  EXPECT_EQ(screenRow(20), "") << "the mode switch clears the screen";
  press(extended(scan::kEnd, kShift));
  EXPECT_EQ(pc::video().rows(), 25);
  EXPECT_FALSE(kit::doorState().tallScreen);
  EXPECT_EQ(pc::crt().windowBottom(), 25);
}

TEST_F(HotKeysTest, TheScreenLinesSwitchKeepsTheBarAndTheAttribute) {
  // An attribute other than the default, so that a switch or a redraw of the bar that left its own
  // colour behind would be noticed.
  pc::crt().textAttr = 0x1F;
  kit::showStatusPage(5);
  const std::string barRow1 = rowText(1);
  press(extended(scan::kEnd, kShift));
  // The bar takes rows 1 and 2, so the window starts at 3 in both heights and just its last row
  // moves.
  EXPECT_EQ(pc::crt().windowTop(), 3);
  EXPECT_EQ(pc::crt().windowBottom(), 50);
  EXPECT_EQ(rowText(1), barRow1);
  EXPECT_EQ(pc::crt().textAttr, 0x1F);
  press(extended(scan::kEnd, kShift));
  EXPECT_EQ(pc::crt().windowTop(), 3);
  EXPECT_EQ(pc::crt().windowBottom(), 25);
  EXPECT_EQ(rowText(1), barRow1);
}

// Joins key sequences for the tests below. The left side is taken by value, so its copy grows and
// neither operand changes.
std::vector<pc::Keystroke> operator+(std::vector<pc::Keystroke> a, const std::vector<pc::Keystroke>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(HotKeysTest, ThePromptEditsTheNameAsTyped) {
  using support::keys::character;
  const pc::Keystroke backspace{8, 14};
  struct Case {
    const char* name;
    std::vector<pc::Keystroke> keys;
    std::string result;
  };
  // The cursor key has character 0 and its scan code, 75, goes in as the letter with that value,
  // 'K'. Of the ignored bytes 0x9B is 155, the first one past the upper limit. Of eighty
  // characters typed the last four are dropped.
  const Case cases[] = {
      {"typed", typed("C:\\DOORS\\A.TXT") + std::vector{support::keys::kEnter}, "C:\\DOORS\\A.TXT"},
      {"backspace", typed("abc") + std::vector{backspace} + typed("d") + std::vector{support::keys::kEnter},
       "abd"},
      {"backspace on nothing",
       std::vector{backspace, backspace} + typed("x") + std::vector{support::keys::kEnter}, "x"},
      {"a cursor key adds its scan code",
       typed("a") + std::vector{support::keys::kLeft, support::keys::kEnter}, "aK"},
      {"Esc empties", typed("abc") + std::vector{support::keys::kEscape}, ""},
      {"bytes outside 32..154 ignored",
       typed("a") + std::vector{character('\x9B'), character('\x01'), character('\xC8')} + typed("b") +
           std::vector{support::keys::kEnter},
       "ab"},
      {"76 characters at most", typed(std::string(80, 'y')) + std::vector{support::keys::kEnter},
       std::string(76, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Page 0 means that there is none to bring back, so the prompt's rows stay and can be read
    // below.
    kit::doorState().barPage = 0;
    pc::crt().gotoXY(12, 7);
    typeLater(c.keys);
    EXPECT_EQ(std::string(kit::promptFileName("[ ^Type^ ]").view()), c.result);
    // No page was shown before: the prompt's lines stay, with what was
    // typed (Esc empties the name, not the field) in the highlight colour.
    std::string shown = c.result;
    if (c.keys.back().character == 27) shown = "abc";
    // Two characters, 76 places and two more fill the 80 columns. Places without a character hold
    // 0xFA, so "abd" is followed by 73 of them.
    EXPECT_EQ(rowText(2), " [" + shown + std::string(76 - shown.size(), '\xFA') + "] ");
    EXPECT_EQ(rowColours(2).substr(2, 76), std::string(76, 'h'));
    EXPECT_EQ(pc::crt().whereX(), 12);
    // The cursor is still on screen row 7: the bar has moved the window's top to row 3, and 7 - 3
    // + 1 = 5.
    EXPECT_EQ(pc::crt().whereY(), 5);
    // Gives the window its full height again; otherwise row 7 of the next case would be counted
    // from row 3 of the screen.
    kit::showStatusPage(kit::kRemoveBarPage);
  }
}

TEST_F(HotKeysTest, ThePromptLineCentresItsTextAndThePageComesBack) {
  kit::showStatusPage(3);
  const std::string pageRow2 = rowText(2);
  // Esc empties the name, so nothing is sent and what remains to be seen is whether page 3
  // replaces the prompt.
  typeLater(typed("x") + std::vector{support::keys::kEscape});
  kit::setFileSender([](std::string_view) {});
  EXPECT_TRUE(press(extended(scan::kAltZ)));
  EXPECT_EQ(rowText(2), pageRow2);
  kit::doorState().barPage = 0;
  typeLater(std::vector{support::keys::kEscape});
  kit::promptFileName("[ ^Enter path & filename of the file to send, Esc=Quit ^]");
  const std::string prompt = "[ Enter path & filename of the file to send, Esc=Quit ]";
  // The carets switch the highlight and take no column, so the width is counted without them. The
  // text has 55 characters and 2 are kept for the outer blanks: (80 - 57) / 2 = 11 line characters
  // on the left.
  const std::size_t left = (80 - (prompt.size() + 2)) / 2;
  EXPECT_EQ(rowText(1).substr(0, 1 + left), " " + std::string(left, '\xC4'));
  EXPECT_EQ(rowText(1).substr(1 + left, prompt.size()), prompt);
  // The highlight starts after "[ " and ends before "]", so it covers the blank in front of the
  // closing bracket too: 55 - 3 = 52 places.
  EXPECT_EQ(rowColours(1).substr(1 + left, prompt.size()), ".." + std::string(prompt.size() - 3, 'h') + ".");
}

// What the seams for Alt-Z and Alt-J were given.
std::vector<std::string> seamCalls;

TEST_F(HotKeysTest, AltZHandsAnExistingFileToTheSender) {
  dir.write("SEND.ZIP", "data");
  ASSERT_EQ(mkdir(dir.file("FOLDER").c_str(), 0755), 0);
  kit::setFileSender([](std::string_view name) { seamCalls.emplace_back(name); });
  seamCalls.clear();
  // A mask counts when some file matches it.
  for (const std::string& name : {dir.file("SEND.ZIP"), dir.file("NONE.ZIP"), dir.file("FOLDER"),
                                  std::string(), dir.file("*.ZIP"), dir.file("*.ARJ"), dir.file("FOLD?R")}) {
    // Alt-Z counts as a hot key whether or not the name leads to a file, so press() returns true
    // for all seven names.
    typeLater(typed(name) + std::vector{support::keys::kEnter});
    EXPECT_TRUE(press(extended(scan::kAltZ)));
  }
  // A folder is no file, whether it is named outright or is the one match of "FOLD?R". The empty
  // name and the two names without a match do not reach the sender either.
  EXPECT_EQ(seamCalls, (std::vector<std::string>{dir.file("SEND.ZIP"), dir.file("*.ZIP")}));
}

TEST_F(HotKeysTest, AfterAltZTheKeyWaitStartsAfreshAndInactivityCountsFromThen) {
  // A transfer of 170 s, and a key 30 s after it: 200 s after the wait
  // began, beyond the 180 s of inactivity that end a call.
  constexpr int64_t kSecond = 1000;
  dir.write("SEND.ZIP", "data");
  run.press(kSecond, extended(scan::kAltZ));
  const std::string name = "SEND.ZIP";
  int64_t at = 2 * kSecond;
  // Eight characters and Enter come 100 ms apart from 2.1 s to 2.9 s, after Alt-Z at 1 s has
  // opened the prompt. The transfer then ends at about 173 s.
  for (const pc::Keystroke& key : typed(name) + std::vector{support::keys::kEnter}) run.press(at += 100, key);
  run.press(201 * kSecond, support::keys::character('k'));
  seamCalls.clear();
  uint8_t key = 0;
  // The lambda starts the kit, installs the hot keys and turns the time limit off itself, within
  // the run, instead of counting on what SetUp() did.
  const int code = run.run([&] {
    support::initialiseLocalKit();
    kit::initHotKeys();
    kit::doorState().timeLimitChecking = false;
    kit::setFileSender([](std::string_view sent) {
      seamCalls.emplace_back(sent);
      // Waits in timer ticks on the virtual clock, so the 170 seconds pass for the key wait's
      // inactivity count as well.
      comm::waitTicks(static_cast<int32_t>(comm::secondsToTicks(170)));
    });
    key = kit::waitKey();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(seamCalls, std::vector<std::string>{name});
  EXPECT_EQ(run.screen().find("Inactivity"), std::string::npos) << run.screen();
}

TEST_F(HotKeysTest, AltJRunsTheShellBetweenItsTextsAndDropsTheKeysTypedMeanwhile) {
  seamCalls.clear();
  kit::setShellRunner([](std::string_view promptEntry) {
    seamCalls.emplace_back(promptEntry);
    pc::keyboard().push(support::keys::character('z'));
  });
  EXPECT_TRUE(press(extended(scan::kAltJ)));
  // The runner gets a whole environment entry, name and value. In DOS prompt codes $_ starts a new
  // line, $p is the current path and $g the '>' sign.
  EXPECT_EQ(seamCalls,
            std::vector<std::string>{"PROMPT=Type \"EXIT\" to return to TESSEL Version 2.66$_$p$g"});
  // The 'z' pushed inside the runner would still be waiting here if the buffer were not emptied
  // after the shell returned.
  EXPECT_FALSE(pc::crt().keyPressed());
  EXPECT_EQ(screenRow(1), "SysOp has left the building...Thnx for waiting.");
  // Without a shell installed the texts still show.
  kit::setShellRunner(nullptr);
  // Clears the first text, so the one found below must come from the second press.
  pc::crt().clrScr();
  EXPECT_TRUE(press(extended(scan::kAltJ)));
  EXPECT_EQ(screenRow(1), "SysOp has left the building...Thnx for waiting.");
}

TEST_F(HotKeysTest, AltTShowsTheFileWithMorePrompts) {
  std::string list;
  for (int line = 1; line <= 12; ++line) list += "Line " + std::to_string(line) + "\r\n";
  dir.write("LIST.TXT", list);
  kit::doorState().dropFile.setWordAt(kit::DropFileRecord::kScreenLength, 5);
  // Enter goes on at the first More prompt, N stops at the second.
  typeLater(typed(dir.file("LIST.TXT")) + std::vector{support::keys::kEnter, support::keys::kEnter} +
            typed("n"));
  EXPECT_TRUE(press(extended(scan::kAltT)));
  const std::string screen = pc::screenText(pc::video());
  EXPECT_NE(screen.find("Line 8"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Line 9"), std::string::npos) << screen;
  EXPECT_NE(screen.find("More [Y/n] >"), std::string::npos) << screen;
}

TEST_F(HotKeysTest, AltTWithoutAFileShowsNothing) {
  ASSERT_EQ(mkdir(dir.file("FOLDER").c_str(), 0755), 0);
  for (const std::string& name : {dir.file("NONE.TXT"), dir.file("FOLDER")}) {
    typeLater(typed(name) + std::vector{support::keys::kEnter});
    EXPECT_TRUE(press(extended(scan::kAltT)));
    // The prompt's lines stay in the bar, no page having been shown.
    EXPECT_EQ(screenRow(3), "");
    // The window starts below the bar, at screen row 3, so the cursor in its first row means that
    // nothing was written there.
    EXPECT_EQ(pc::crt().whereY(), 1);
  }
}

TEST_F(HotKeysTest, ChatEchoesTheSysopsKeysInTheSysopColourUntilEsc) {
  useDisplayDirectory();
  dir.write("CHATSTART.ASC", "Chat begins\r\n");
  dir.write("CHATEND.ASC", "\r\nChat ends");
  kit::HostConfigRecord& config = kit::doorState().hostConfig;
  // The two colours differ so that the attributes checked below tell whose was used: 1;33 is
  // bright yellow, 0x0E, and 1;36 would be bright cyan, 0x0B.
  config.setStringAt(kit::HostConfigRecord::kChatSysopColour, kit::HostConfigRecord::kColourLimit,
                     "\x1B[0;1;33m");
  config.setStringAt(kit::HostConfigRecord::kChatCallerColour, kit::HostConfigRecord::kColourLimit,
                     "\x1B[0;1;36m");
  const pc::Keystroke backspace{8, 14};
  // The backspace takes the 'i' back, so "hi" becomes "ho"; Enter then puts "ok" on a row of its
  // own.
  typeLater(typed("hi") + std::vector{backspace} + typed("o") + std::vector{support::keys::kEnter} +
            typed("ok") + std::vector{support::keys::kEscape});
  uint8_t key = 0;
  EXPECT_TRUE(press(extended(scan::kAltC), &key));
  EXPECT_EQ(key, 27) << "chat leaves its last key";
  EXPECT_EQ(screenRow(1), "Chat begins");
  EXPECT_EQ(screenRow(2), "ho");
  EXPECT_EQ(screenRow(3), "ok");
  EXPECT_NE(pc::screenText(pc::video()).find("Chat ends"), std::string::npos);
  // Counted from 0, these two are the 'h' of row 2 and the 'k' of row 3, so the colour still holds
  // after Enter.
  EXPECT_EQ(pc::video().attrAt(0, 1), 0x0E);
  EXPECT_EQ(pc::video().attrAt(1, 2), 0x0E);
}

TEST_F(HotKeysTest, ChatWithoutItsScreensStillRuns) {
  useDisplayDirectory();
  // The display directory holds neither screen, so the typing starts in the window's first row.
  typeLater(typed("yo") + std::vector{support::keys::kEscape});
  EXPECT_TRUE(press(extended(scan::kAltC)));
  EXPECT_EQ(screenRow(1), "yo");
}

TEST_F(HotKeysTest, TheSpeakerClicksAfterChangesAndSweepsForTheKillMark) {
  using Tones = std::vector<pc::Tone>;
  const auto played = [](auto&& act) {
    // The speaker keeps its earlier tones, so the count before the action marks where the new ones
    // start.
    const std::size_t before = pc::speaker().tones().size();
    act();
    const std::deque<pc::Tone>& tones = pc::speaker().tones();
    return Tones(tones.begin() + static_cast<std::ptrdiff_t>(before), tones.end());
  };
  const Tones click{{200, 5}};
  for (uint8_t scanCode :
       {scan::kInsert, scan::kPgUp, scan::kPgDn, scan::kUp, scan::kDown, scan::kLeft, scan::kRight}) {
    SCOPED_TRACE(int{scanCode});
    EXPECT_EQ(played([&] { press(extended(scanCode, kShift)); }), click);
  }
  // A sweep asks for every pitch from one end to the other for 1 ms each;
  // the speaker plays the pitch of the timer count nearest below, so
  // neighbouring pitches of one count sound as one longer tone.
  const auto sweep = [](unsigned from, unsigned to) {
    Tones tones;
    // The loop ends by the return below, once the last pitch has been added, so both ends count:
    // 4000 down to 2000 is 2001 steps. It needs no case for from equal to to beyond that return.
    for (unsigned hertz = from;; hertz = from < to ? hertz + 1 : hertz - 1) {
      // Both divisions drop the remainder. With the PC timer's rate of about 1,193,180 Hz, 4000 Hz
      // gives the count 298 and a tone of 4003 Hz; 3991 to 4000 share that count and become one
      // tone of 10 ms.
      const unsigned played = pc::Speaker::kTimerHertz / (pc::Speaker::kTimerHertz / hertz);
      if (!tones.empty() && tones.back().hertz == played)
        ++tones.back().milliseconds;
      else
        tones.push_back({played, 1});
      if (hertz == to) return tones;
    }
  };
  const Tones falling = sweep(4000, 2000), rising = sweep(2000, 4000);
  // The mark starts out cleared, so the first Delete sets it and the second clears it; the order
  // of these two checks matters.
  EXPECT_EQ(played([&] { press(extended(scan::kDelete, kShift)); }), falling) << "the mark set";
  EXPECT_EQ(played([&] { press(extended(scan::kDelete, kShift)); }), rising) << "the mark cleared";
  // Home sends a bell: the local screen rings it.
  EXPECT_EQ(played([&] { press(extended(scan::kHome, kShift)); }), (Tones{{400, 150}, {300, 100}}));
  EXPECT_EQ(played([&] { press(extended(scan::kEnd)); }), Tones{}) << "no Shift, no change, no click";
}

}  // namespace
