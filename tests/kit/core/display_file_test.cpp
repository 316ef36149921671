// Display files in local mode: which form is shown, the bytes as they are,
// line ends, and the More prompt.
#include "kit/core/display_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host_files.h"
#include "kit/core/door_state.h"
#include "local_kit.h"
#include "machine_harness.h"
#include "pc/board/program_runner.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/video.h"
#include "pc/dos/dos.h"
#include "pc/runtime/crt.h"
#include "screen_rows.h"

namespace {

using support::crlfLines;
using support::screenRow;

// A test may run several programs one after another on the same directory and machine run, and
// reads the screen after a program has ended. Each run begins with an empty screen: a case that
// shows nothing expects row 1 to be empty although the case before wrote there.
class DisplayFileTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  // Built from dir's path, so it has to be declared after dir.
  support::MachineRun run{dir.path()};

  // Runs body as the program, after the units' start with ANSI as given and
  // no time limit.
  int runProgram(bool ansi, const std::function<void()>& body) {
    // Returns the program's exit code, 0 for a normal end. The door state is set inside the run,
    // after the kit's start, so that the start cannot undo it.
    return run.run([&] {
      support::initialiseLocalKit();
      kit::doorState().ansiEnabled = ansi;
      kit::doorState().timeLimitChecking = false;
      body();
    });
  }

  // Rows are numbered from 1 and come without trailing blanks; an empty string is a blank row.
  static std::vector<std::string> rows(int count) {
    std::vector<std::string> shown;
    for (int row = 1; row <= count; ++row) shown.push_back(screenRow(row));
    return shown;
  }
};

TEST_F(DisplayFileTest, ExactNameFirstThenTheFormThatSuitsTheCaller) {
  // Each file holds its own name, so the text on the screen tells which one was opened.
  for (const char* name : {"SCREEN", "SCREEN.ANS", "SCREEN.ASC", "BOTH.ANS", "BOTH.ASC", "ASCONLY.ASC",
                           "ANSONLY.ANS", "OWN.TXT"})
    dir.write(name, name);
  struct Case {
    const char* name;
    bool ansi;
    const char* shown;
  };
  // A file with exactly the given name wins in both modes, even with .ANS and .ASC forms beside
  // it. Otherwise ANSI callers get .ANS and, failing that, .ASC; callers without ANSI get .ASC
  // only, so ANSONLY shows them nothing.
  const Case cases[] = {
      {"SCREEN", true, "SCREEN"},
      {"SCREEN", false, "SCREEN"},
      {"BOTH", true, "BOTH.ANS"},
      {"BOTH", false, "BOTH.ASC"},
      {"ASCONLY", true, "ASCONLY.ASC"},
      {"ASCONLY", false, "ASCONLY.ASC"},
      {"ANSONLY", true, "ANSONLY.ANS"},
      {"ANSONLY", false, ""},
      {"OWN.TXT", true, "OWN.TXT"},
      {"OWN.TXT", false, "OWN.TXT"},
      {"MISSING", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.ansi ? " with ANSI" : " without ANSI"));
    runProgram(c.ansi, [&] { kit::showDisplayFile(c.name, false); });
    EXPECT_EQ(screenRow(1), c.shown);
  }
}

TEST_F(DisplayFileTest, BytesAreShownAsTheyAre) {
  dir.write("COLOUR.ANS", "\x1B[1;33mHi |15 @USERNAME@\r\n");
  runProgram(true, [] { kit::showDisplayFile("COLOUR", false); });
  // The pipe code and the macro stay as text, unlike in sendText; only the escape sequence takes
  // effect, on the screen itself, as bright yellow (0x0E).
  EXPECT_EQ(screenRow(1), "Hi |15 @USERNAME@");
  EXPECT_EQ(pc::video().attrAt(0, 0), 0x0E);
}

TEST_F(DisplayFileTest, TheFileEndsAtCtrlZAndAlwaysWithALineEnd) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> rows;
    int cursorRow;  // the cursor ends in column 1 of this row
  };
  // The literal is split after \x1A because C and D are hex digits and would be read as part of
  // the escape. Text after the Ctrl-Z is dropped and AB still gets a line end, hence row 2. A file
  // that already ends in one gets no second: the last case stops in row 4, not 5.
  const Case cases[] = {
      {"Ctrl-Z",
       "AB\x1A"
       "CD\r\nEF\r\n",
       {"AB", "", ""},
       2},
      {"no final line end", "AB\r\nCD", {"AB", "CD", ""}, 3},
      {"empty line kept", "AB\r\n\r\nCD\r\n", {"AB", "", "CD"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("SHOWN.ASC", c.content);
    runProgram(false, [] { kit::showDisplayFile("SHOWN", false); });
    EXPECT_EQ(rows(3), c.rows);
    EXPECT_EQ(pc::crt().whereX(), 1);
    EXPECT_EQ(pc::crt().whereY(), c.cursorRow);
  }
}

// The prompt takes the last line of the caller's screen: with a length of 5 it comes after four
// counted lines, L1 to L4. The empty line between them puts it in row 6.
TEST_F(DisplayFileTest, MorePromptComesWhenTheCallersScreenIsFull) {
  // The empty line is sent as it is and does not count as a line.
  dir.write("LONG.ASC", crlfLines({"L1", "", "L2", "L3", "L4", "L5", "L6"}));
  struct Case {
    const char* name;
    bool more;
    uint16_t screenLength;
    std::string typed;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"n stops the file", true, 5, "nxy", {"L1", "", "L2", "L3", "L4", "More [Y/n] >", "", ""}},
      {"N stops the file", true, 5, "N", {"L1", "", "L2", "L3", "L4", "More [Y/n] >", "", ""}},
      // The next line overwrites the prompt from its first column.
      {"Enter goes on", true, 5, "\r", {"L1", "", "L2", "L3", "L4", "L5re [Y/n] >", "L6", ""}},
      {"without the More flag", false, 5, "", {"L1", "", "L2", "L3", "L4", "L5", "L6", ""}},
      {"screen length 0 never stops", true, 0, "", {"L1", "", "L2", "L3", "L4", "L5", "L6", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as true so that the check below passes only if the body got as far as reading the
    // keyboard.
    bool keysLeft = true;
    EXPECT_EQ(runProgram(false,
                         [&] {
                           kit::doorState().dropFile.setWordAt(kit::DropFileRecord::kScreenLength,
                                                               c.screenLength);
                           // The keys are queued before the file is shown, as the call returns
                           // only after the prompt has been answered.
                           for (char ch : c.typed) pc::keyboard().push(support::keys::character(ch));
                           kit::showDisplayFile("LONG", c.more);
                           keysLeft = !pc::keyboard().empty();
                         }),
              0);
    EXPECT_EQ(rows(8), c.rows);
    EXPECT_FALSE(keysLeft);  // the keys typed ahead of an n are discarded too
  }
}

TEST_F(DisplayFileTest, FileHeldOpenForWritingByAnotherIsStillShown) {
  dir.write("HELD.ASC", "held\r\n");
  // DOS treats this process's own open like another program's.
  struct Case {
    const char* name;
    uint8_t holderMode;
    const char* shown;
  };
  const Case cases[] = {
      {"writing, denying nothing", pc::openmode::kWrite | pc::openmode::kDenyNone, "held"},
      {"writing, denying all", pc::openmode::kWrite | pc::openmode::kDenyAll, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool held = false;
    runProgram(false, [&] {
      // The handle is not closed before the file is shown, so the display has to open it beside a
      // writer. It succeeds if the holder denies nothing; if the holder denies all, nothing is
      // shown.
      held = pc::dos().open("HELD.ASC", c.holderMode).ok();
      kit::showDisplayFile("HELD", false);
    });
    // Without this, a failed open would let the first case pass with no holder at all.
    ASSERT_TRUE(held);
    EXPECT_EQ(screenRow(1), c.shown);
  }
}

}  // namespace
