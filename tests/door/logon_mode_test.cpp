// The logon-mode door run whole, in-process, on a machine with a virtual
// clock and scripted keys.
#include "door/logon_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "host_files.h"
#include "machine_harness.h"
#include "pc/console/console.h"
#include "pc/chips/video.h"
#include "pc/console/screen_text.h"

namespace {

using support::crlfLines;
namespace keys = support::keys;

// Runs the door's main function whole inside the test process, with files in a temporary directory
// as its input and the screen, the batch file and the drop file as its results. The fixture writes
// a working set of files first; a test then changes what it is about, schedules keys at machine
// times, runs the door and looks at what it left. Template lines are numbered, so the batch file
// shows both which template was chosen and where it was cut. Tests with several cases build a
// fresh machine for each one but keep the directory, so files left by one run are there for the
// next.
std::vector<std::string> numberedLines(const std::string& prefix, int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(prefix + " " + std::to_string(i));
  return lines;
}

class LogonDoorTest : public ::testing::Test {
 protected:
  // Must be declared before the machine, whose initialiser takes this directory's path.
  support::TempDir dir;
  support::MachineRun run{dir.path()};

  // These defaults get the caller asked: level 100 is above the minimum of 10 in the second
  // configuration line, and "Y" is a layout that offers the choice.
  void SetUp() override {
    writeCaller(100, 60);
    dir.write("KELD!MOR.CFG", crlfLines({"Y", "10"}));
    dir.write("KELD!MOR.FST", crlfLines(numberedLines("FAST", 28)));
    dir.write("KELD!MOR.SLW", crlfLines(numberedLines("SLOW", 28)));
    dir.write("KELD!MOR.ASC", "Pick your logon\r\n");
  }

  // A test may call this again before the run to replace the record written by SetUp().
  void writeCaller(uint16_t level, int16_t minutes, bool ansi = true) {
    support::writeDropFile(dir, 0, [&](kit::DropFileRecord& record) {
      record.setFlagAt(kit::DropFileRecord::kAnsi, ansi);
      record.setStringAt(kit::DropFileRecord::kUserName, 30, "JOHN DOE");
      record.setSecurityLevel(level);
      record.setMinutesLeft(minutes);
      record.setFlagAt(kit::DropFileRecord::kLocal, true);
      record.setByteAt(1500, 0xA5);  // a byte the kit does not use
    });
  }

  // Times are machine milliseconds. The first key comes at 200 and each later one 100 after it, so
  // the keys arrive in the order given.
  void pressAll(const std::vector<pc::Keystroke>& keys) {
    int64_t at = 100;
    for (const auto& key : keys) run.press(at += 100, key);
  }

  int runDoor() {
    return run.run([] { door::logonModeMain(); });
  }

  // Rows count from 1 here but from 0 in the video calls, so screenRow(3) is the row that
  // attrAt(column, 2) looks at. Columns count from 0 in both.
  std::string screenRow(int row) const {
    std::string screen = run.screen();
    std::size_t start = 0;
    for (int i = 1; i < row; ++i) start = screen.find('\n', start) + 1;
    return screen.substr(start, screen.find('\n', start) - start);
  }
};

struct ChoiceCase {
  const char* name;
  std::vector<pc::Keystroke> keys;
  const char* chosen;
};

TEST_F(LogonDoorTest, KeysChooseTheTemplateWrittenToTheBatchFile) {
  // Pressing right twice stays on SLOW; a choice that wrapped round would be back on FAST. The
  // expected template also changes from each case to the next, so a batch file left over from the
  // case before cannot pass.
  const ChoiceCase cases[] = {
      {"enter alone", {keys::kEnter}, "FAST"},
      {"right, enter", {keys::kRight, keys::kEnter}, "SLOW"},
      {"right, left, enter", {keys::kRight, keys::kLeft, keys::kEnter}, "FAST"},
      {"right twice", {keys::kRight, keys::kRight, keys::kEnter}, "SLOW"},
      {"other keys ignored", {keys::character('x'), keys::kUp, keys::kEnter}, "FAST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::MachineRun fresh{dir.path()};
    int64_t at = 100;
    for (const auto& key : c.keys) fresh.press(at += 100, key);
    EXPECT_EQ(fresh.run([] { door::logonModeMain(); }), 0);
    EXPECT_EQ(dir.read("LOGONALL.BAT"), crlfLines(numberedLines(c.chosen, 28)));
  }
}

TEST_F(LogonDoorTest, LabelsShowTheChoiceInColourOnRowThree) {
  pressAll({keys::kRight, keys::kEnter});
  ASSERT_EQ(runDoor(), 0);
  EXPECT_EQ(screenRow(1), "Pick your logon");
  std::string row = screenRow(3);
  // The second label ends at column 61 + 6 = 67. A shorter row stops the test here instead of
  // making substr() throw or compare a cut label.
  ASSERT_GE(row.size(), 67u);
  EXPECT_EQ(row.substr(51, 6), " FAST ");
  EXPECT_EQ(row.substr(61, 6), "[SLOW]");
  EXPECT_EQ(pc::video().attrAt(61, 2), 0x1F);  // bright white on blue
  EXPECT_EQ(pc::video().attrAt(51, 2), 0x0F);  // bright white on black
}

TEST_F(LogonDoorTest, WithoutAnsiTheLabelsShowInPlainText) {
  writeCaller(100, 60, false);
  pressAll({keys::kEnter});
  ASSERT_EQ(runDoor(), 0);
  // The labels keep the columns they have in colour: [FAST] fills 51 to 56, four blanks follow,
  // and column 61 is the blank where SLOW would have its bracket. That makes 6 + 4 + 5 = 15
  // characters.
  EXPECT_EQ(screenRow(3).substr(51, 15), "[FAST]     SLOW");
  EXPECT_EQ(pc::video().attrAt(51, 2), 0x07);
}

TEST_F(LogonDoorTest, LayoutNShowsTheChoiceOnRowTwentyThree) {
  // The lower-case letter counts as the layout too.
  dir.write("KELD!MOR.CFG", crlfLines({"n", "10"}));
  pressAll({keys::kEnter});
  ASSERT_EQ(runDoor(), 0);
  // The three line ends at the end scroll the screen up by one row.
  EXPECT_EQ(screenRow(22).substr(51, 6), "[FAST]");
  EXPECT_EQ(screenRow(1), "");
  EXPECT_EQ(dir.read("LOGONALL.BAT"), crlfLines(numberedLines("FAST", 28)));
}

TEST_F(LogonDoorTest, AnyOtherLayoutOffersNothingAndLeavesTheBatchFile) {
  // The whole line has to be the letter: a longer word, a leading blank or an empty line does not
  // match. No key is scheduled, so these runs must end without waiting for a choice.
  for (const char* layout : {"Yes", " Y", ""}) {
    SCOPED_TRACE(layout);
    dir.write("KELD!MOR.CFG", crlfLines({layout, "10"}));
    dir.write("LOGONALL.BAT", "old\r\n");
    support::MachineRun fresh{dir.path()};
    EXPECT_EQ(fresh.run([] { door::logonModeMain(); }), 0);
    EXPECT_EQ(dir.read("LOGONALL.BAT"), "old\r\n");
  }
}

TEST_F(LogonDoorTest, MinimumLevelDecidesWhoIsAsked) {
  struct Case {
    uint16_t level;
    const char* minimum;
    bool asked;
  };
  // A level equal to the minimum is enough: 10 against 10 is asked, 9 is not. An empty minimum or
  // one that is not a number shuts nobody out, as level 0 is still asked.
  const Case cases[] = {{9, "10", false}, {10, "10", true}, {0, "", true}, {0, "0", true}, {0, "-1", true},
                        {0, "x1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " vs " + c.minimum);
    writeCaller(c.level, 60);
    dir.write("KELD!MOR.CFG", crlfLines({"Y", c.minimum}));
    support::MachineRun fresh{dir.path()};
    fresh.press(200, keys::kEnter);
    EXPECT_EQ(fresh.run([] { door::logonModeMain(); }), 0);
    // A caller below the minimum gets the SLOW template without a choice, while Enter alone gives
    // an asked caller FAST, so the file tells the two paths apart.
    EXPECT_EQ(dir.read("LOGONALL.BAT"), crlfLines(numberedLines(c.asked ? "FAST" : "SLOW", 28)));
    // The word SLOW reaches the screen only with the labels, since the text shown above them does
    // not contain it.
    EXPECT_EQ(pc::screenText(pc::video()).find("SLOW") != std::string::npos, c.asked);
  }
}

TEST_F(LogonDoorTest, WithoutADropFileTheDoorSaysSoAndEnds) {
  std::remove(dir.file("PCEDOOR.DA0").c_str());
  EXPECT_EQ(runDoor(), 0);
  EXPECT_EQ(screenRow(3), "NO DROPFiLE FOUND...");
  EXPECT_FALSE(dir.exists("LOGONALL.BAT"));
}

TEST_F(LogonDoorTest, TemplatesAreCutOrFilledToTwentyEightLines) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> expected;
  };
  std::vector<std::string> three = numberedLines("SHORT", 3);
  std::vector<std::string> threeFilled = three;
  // resize() adds empty strings, so a template of 3 lines is expected to come out with 25 blank
  // ones after it.
  threeFilled.resize(28);
  std::string longLine(300, 'L');
  // Of 300 characters the first 255 are kept. The other 45 are dropped and do not run on into the
  // second line, which is expected to be blank.
  std::vector<std::string> longExpected = {longLine.substr(0, 255)};
  longExpected.resize(28);
  const Case cases[] = {
      {"30 lines", crlfLines(numberedLines("LONG", 30)), numberedLines("LONG", 28)},
      {"300 lines", crlfLines(numberedLines("MANY", 300)), numberedLines("MANY", 28)},
      {"3 lines", crlfLines(three), threeFilled},
      {"empty", "", std::vector<std::string>(28)},
      {"long line", longLine + "\r\n", longExpected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("KELD!MOR.FST", c.content);
    support::MachineRun fresh{dir.path()};
    fresh.press(200, keys::kEnter);
    EXPECT_EQ(fresh.run([] { door::logonModeMain(); }), 0);
    EXPECT_EQ(dir.read("LOGONALL.BAT"), crlfLines(c.expected));
  }
}

TEST_F(LogonDoorTest, BatchFileGoesToTheHostDirectory) {
  ASSERT_EQ(mkdir(dir.file("bbs").c_str(), 0755), 0);
  // The drop file is moved, not copied, so the door can find it only through the directory named
  // in PCEXPRESS. The configuration and templates stay in the door's own directory.
  std::rename(dir.file("PCEDOOR.DA0").c_str(), dir.file("bbs/PCEDOOR.DA0").c_str());
  run.env("PCEXPRESS", dir.file("bbs"));
  pressAll({keys::kEnter});
  ASSERT_EQ(runDoor(), 0);
  EXPECT_TRUE(dir.exists("bbs/LOGONALL.BAT"));
  EXPECT_FALSE(dir.exists("LOGONALL.BAT"));
}

TEST_F(LogonDoorTest, MissingTemplateShowsTheErrorScreenAfterWritingTheDropFileBack) {
  std::remove(dir.file("KELD!MOR.FST").c_str());
  // The missing template matters only once a choice is made. By then 130 seconds have gone, two
  // whole minutes, so the 60 minutes written back have become 58.
  run.press(130'000, keys::kEnter);  // two minutes pass first
  EXPECT_EQ(runDoor(), 0);
  std::string screen = run.screen();
  EXPECT_NE(screen.find("TESSEL has intercepted a run-time error!"), std::string::npos);
  EXPECT_NE(screen.find("  DOS ERROR: File not found"), std::string::npos);
  EXPECT_FALSE(dir.exists("LOGONALL.BAT"));
  kit::DropFileRecord written = support::readDropFileRecord(dir, 0);
  EXPECT_EQ(written.minutesLeft(), 58);
  EXPECT_EQ(written.byteAt(1500), 0xA5);
}

TEST_F(LogonDoorTest, ConfigurationThatIsADirectoryIsAnAccessError) {
  std::remove(dir.file("KELD!MOR.CFG").c_str());
  // A directory of that name is there but cannot be read as a file, so the error is a refused
  // access and not a missing file.
  ASSERT_EQ(mkdir(dir.file("KELD!MOR.CFG").c_str(), 0755), 0);
  EXPECT_EQ(runDoor(), 0);
  EXPECT_NE(run.screen().find("  DOS ERROR: File access denied"), std::string::npos);
}

TEST_F(LogonDoorTest, TruncatedConfigurationReadsAsEmptyLines) {
  // The only line has no line end and the second is missing. The missing minimum acts like the
  // empty one in the level test, so the caller is still asked.
  dir.write("KELD!MOR.CFG", "Y");
  pressAll({keys::kEnter});
  EXPECT_EQ(runDoor(), 0);
  EXPECT_EQ(dir.read("LOGONALL.BAT"), crlfLines(numberedLines("FAST", 28)));
}

TEST_F(LogonDoorTest, AnIdleCallerIsWarnedThenEnded) {
  EXPECT_EQ(runDoor(), 0);
  std::string screen = run.screen();
  // The kit rounds its ticks up to whole seconds, so either of two neighbouring seconds is
  // accepted.
  EXPECT_TRUE(std::regex_search(screen, std::regex("TESSEL: Inactivity occured at 17:33:0[45] on Tuesday March 7, 1995\\.")))
      << screen;
  EXPECT_FALSE(dir.exists("LOGONALL.BAT"));
}

TEST_F(LogonDoorTest, TheTimeLimitWarnsThenEndsTheCall) {
  // No key is scheduled, so inactivity would end this call as well. With three minutes left the
  // time limit has to come first, which is why the inactivity text must be absent.
  writeCaller(100, 3);
  EXPECT_EQ(runDoor(), 0);
  std::string screen = run.screen();
  EXPECT_NE(screen.find("Your time limit has expired, please call back tomorrow."), std::string::npos);
  EXPECT_EQ(screen.find("Inactivity occured"), std::string::npos);
  EXPECT_EQ(support::readDropFileRecord(dir, 0).minutesLeft(), 0);
}

TEST_F(LogonDoorTest, TimeLimitSwitchKeepsTheLimitOffAndTheMinutesAsTheyWere) {
  writeCaller(100, 3);
  // The same three minutes and the same silence as in the test before: with the limit off it is
  // inactivity that ends the call, and the minutes are written back uncounted.
  run.arguments({"-T"});
  EXPECT_EQ(runDoor(), 0);
  std::string screen = run.screen();
  EXPECT_EQ(screen.find("Your time limit has expired"), std::string::npos);
  EXPECT_NE(screen.find("Inactivity occured"), std::string::npos);
  EXPECT_EQ(support::readDropFileRecord(dir, 0).minutesLeft(), 3);
}

}  // namespace
