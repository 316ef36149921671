// Error reports: the kinds and texts of run-time errors, the run-time error
// screen, and the port failure message.
#include "kit/core/error_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/core/door_state.h"
#include "local_kit.h"
#include "machine_harness.h"
#include "pc/host/program_path.h"
#include "pc/runtime/crt.h"
#include "pc/runtime/runtime.h"
#include "pc/chips/video.h"
#include "screen_rows.h"

namespace {

using support::screenRow;

// Kind and text are looked up separately: 18 has the kind DOS ERROR although it has no text of its
// own, and 249 is a FATAL ERROR in the same way. Numbers 0 and 255 belong to no kind. Texts are
// compared letter for letter, spelling included.
TEST(ErrorTextTest, NumbersGiveTheirKindAndText) {
  struct Case {
    uint8_t number;
    const char* kind;
    const char* text;
  };
  const Case cases[] = {
      {2, "DOS ERROR", "File not found"},
      {5, "DOS ERROR", "File access denied"},
      {18, "DOS ERROR", "Unkown."},
      {100, "I/O ERROR", "Disk read error, read past eof on Typed File"},
      {0, "UNKNOWN ERROR", "Unkown."},
      {255, "UNKNOWN ERROR", "Unkown."},
      {150, "CRITICAL ERROR", "Disk is write-protected"},
      {203, "FATAL ERROR", "Heap overflow (Not enough memory to run)"},
      {249, "FATAL ERROR", "Unkown."},
  };
  for (const Case& c : cases) {
    // The number is streamed as an int, because a uint8_t would print as a character.
    EXPECT_EQ(kit::errorKind(c.number), c.kind) << int(c.number);
    EXPECT_EQ(kit::errorText(c.number), c.text) << int(c.number);
  }
}

// The machine is started in SetUp rather than through run(), so the test body calls the kit
// directly and can look at the screen between calls.
class ErrorScreenTest : public ::testing::Test {
 protected:
  // Declared before run, whose initialiser takes the path: members are initialised in the order of
  // declaration.
  support::TempDir dir;
  support::MachineRun run{dir.path()};

  void SetUp() override {
    run.startMachine();
    support::initialiseLocalKit();
    // The report names this path twice, in the "namely:" row and in the row about the publisher.
    pc::setProgramPath("C:\\DOORS\\KELDMOR.EXE");
  }

  // Fills the screen with a character the report does not use.
  static void fillScreen() {
    // Cells are addressed from 0 here, while gotoXY below counts from 1. Writing them directly
    // leaves the cursor where it was.
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < 80; ++column) pc::video().put(column, row, '#', 0x1E);
    // The current colour is set as well as the cells, since the report without ANSI is expected to
    // keep 0x1E. The cursor goes to the bottom row so that a report which did not start at the top
    // would land on the wrong rows.
    pc::crt().textAttr = 0x1E;
    pc::crt().gotoXY(30, 25);
  }
};

TEST_F(ErrorScreenTest, ScreenNamesTheProgramAndTheError) {
  // The title row is 2 + 7 + 21 + 37 = 67 characters, the same as the bottom rule's 2 + 65, so the
  // two lines end in the same column.
  const std::string framedTitle =
      "  " + std::string(7, '\xC4') + "[ ERROR INFORMATION ]" + std::string(37, '\xC4');
  const std::string bottomRule = "  " + std::string(65, '\xC4');
  ASSERT_EQ(framedTitle.size(), 67u);
  const std::vector<std::string> expected = {
      "",
      "  TESSEL has intercepted a run-time error!",
      "",
      "  Exception: Your computer has attempted to execute an invalid",
      "  instruction due to an error in one of your programs,",
      "  namely: C:\\DOORS\\KELDMOR.EXE",
      "",
      "  This is NOT a TESSEL error, but TESSEL is reporting the error so",
      "  you will know what program caused the error and so you can take",
      "  appropriate steps to prevent this same error from occuring again.",
      "",
      "  Please write down the information below and contact the publisher",
      "  of C:\\DOORS\\KELDMOR.EXE so they may correct the problem.",
      "  It might also be a good idea to write down WHEN this error occures,",
      "  it may be valuable information for the programmer.",
      "",
      framedTitle,
      "  DOS ERROR: File not found",
      bottomRule,
      "",
      "",
  };
  // Both rounds use one machine, so the screen, colour and cursor are filled in afresh each time;
  // otherwise the second round could pass on what the first had left.
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI on" : "ANSI off");
    kit::doorState().ansiEnabled = ansi;
    fillScreen();
    kit::showRuntimeErrorScreen(2);
    // Rows count from 1 and the list has 21 entries, so rows 22 to 25 must be blank, which shows
    // that the fill was cleared there too.
    for (std::size_t row = 1; row <= 25; ++row)
      EXPECT_EQ(screenRow(static_cast<int>(row)), row <= expected.size() ? expected[row - 1] : "")
          << "row " << row;
    EXPECT_EQ(pc::crt().whereY(), 21);
    // Light grey on black only when ANSI is on; otherwise the colour stays.
    EXPECT_EQ(pc::video().attrAt(0, 24), ansi ? 0x07 : 0x1E);
  }
}

// The failure call ends the program itself: its second argument comes back as the exit code of the
// run and is also shown on the screen.
TEST(PortFailureTest, MessageWithErrorCodeOnTheLocalScreenAndTheCodeAsExitCode) {
  support::TempDir dir;
  support::MachineRun run{dir.path()};
  const int code = run.run([] {
    support::initialiseLocalKit();
    kit::portFailure("Failed to open port...", 202);
  });
  EXPECT_EQ(code, 202);
  EXPECT_EQ(screenRow(1), "");
  // The bell sounds rather than showing as a character.
  EXPECT_EQ(screenRow(2), "Failed to open port...");
  EXPECT_EQ(screenRow(3), "Error code: 202");
  // The cursor is on row 4, so the error code's line was ended with a line break.
  EXPECT_EQ(pc::crt().whereY(), 4);
}

}  // namespace
