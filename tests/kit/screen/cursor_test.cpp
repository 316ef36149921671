/*
 * Checks that the kit's cursor calls reach the emulated video chip: shape letters become scan
 * lines, a restore returns the last visible shape, and goto positions count from 1 over the whole
 * screen. Each test starts a fresh machine and initialises the shape, so no remembered shape
 * carries over.
 */
#include "kit/screen/cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/video.h"
#include "pc/io/io.h"
#include "pc/runtime/crt.h"

namespace {

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::startTestMachine();
    kit::initCursorShape();
  }
  void TearDown() override { pc::shutDownMachine(); }

  static std::pair<int, int> scanLines() { return {pc::video().cursorStart(), pc::video().cursorEnd()}; }
};

struct ShapeCase {
  char mode;
  int start, end;
};

TEST_F(CursorTest, ShapeLettersSetTheScanLines) {
  const ShapeCase cases[] = {
      {'B', 0, 7}, {'b', 0, 7}, {'H', 4, 7}, {'h', 4, 7}, {'U', 6, 7}, {'u', 6, 7}, {'N', 0x20, 0}, {'n', 0x20, 0},
  };
  for (const ShapeCase& c : cases) {
    pc::video().setCursorShape(1, 2);
    kit::setCursorShape(c.mode);
    EXPECT_EQ(scanLines(), std::make_pair(c.start, c.end)) << c.mode;
  }
}

TEST_F(CursorTest, OtherLettersChangeNothing) {
  kit::setCursorShape('H');
  kit::setCursorShape('x');
  kit::setCursorShape('\0');
  EXPECT_EQ(scanLines(), std::make_pair(4, 7));
  // Hiding and restoring shows that the unknown letters left the remembered shape alone too.
  kit::hideCursor();
  kit::restoreCursor();
  EXPECT_EQ(scanLines(), std::make_pair(4, 7));
}

TEST_F(CursorTest, RestoreBringsBackTheLastVisibleShape) {
  kit::hideCursor();
  EXPECT_FALSE(pc::video().cursorVisible());
  kit::restoreCursor();
  EXPECT_EQ(scanLines(), std::make_pair(6, 7));  // the start-up underline

  kit::setCursorShape('b');
  kit::setCursorShape('n');  // hiding is not remembered
  kit::restoreCursor();
  EXPECT_EQ(scanLines(), std::make_pair(0, 7));

  kit::setCursorShape('H');
  // Initialising again replaces the remembered 'H', so the restore gives 6 to 7 instead of 4 to 7.
  kit::initCursorShape();
  kit::hideCursor();
  kit::restoreCursor();
  EXPECT_EQ(scanLines(), std::make_pair(6, 7));
}

TEST_F(CursorTest, BiosGotoIsAbsoluteWhateverTheWindow) {
  // The window starts at row 3, so a window-relative goto would land lower. The chip counts from
  // 0: (5, 2) becomes column 4, row 1.
  pc::crt().window(1, 3, 80, 25);
  kit::biosGotoXY(5, 2);
  EXPECT_EQ(pc::video().cursorColumn(), 4);
  EXPECT_EQ(pc::video().cursorRow(), 1);
  kit::biosGotoXY(80, 25);
  EXPECT_EQ(pc::video().cursorColumn(), 79);
  EXPECT_EQ(pc::video().cursorRow(), 24);
  kit::biosGotoXY(1, 1);
  EXPECT_EQ(pc::video().cursorColumn(), 0);
  EXPECT_EQ(pc::video().cursorRow(), 0);
}

}  // namespace
