#include "pc/chips/video.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine_harness.h"
#include "pc/board/power_on.h"

namespace {

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override { support::startTestMachine(); }
  void TearDown() override { pc::shutDownMachine(); }
};

struct Cell {
  uint8_t ch, attr;
  bool operator==(const Cell&) const = default;
};
using Screen = std::vector<std::vector<Cell>>;  // [row][column]

Screen screenNow() {
  pc::Video& v = pc::video();
  Screen screen(v.rows(), std::vector<Cell>(v.columns()));
  for (int row = 0; row < v.rows(); ++row)
    for (int column = 0; column < v.columns(); ++column)
      screen[row][column] = {v.charAt(column, row), v.attrAt(column, row)};
  return screen;
}

// Every cell different from its neighbours, so that a row or column moved
// to the wrong place shows.
void fillDistinct() {
  pc::Video& v = pc::video();
  for (int row = 0; row < v.rows(); ++row)
    for (int column = 0; column < v.columns(); ++column)
      v.put(column, row, static_cast<uint8_t>('!' + (row * 7 + column) % 90), static_cast<uint8_t>(row));
}

struct Scroll {
  int left, top, right, bottom, lines;
  bool up;
};

// What a scroll leaves, cell by cell: inside the rectangle each cell comes
// from lines rows below (up) or above (down), or is blank in attr where that
// row is outside; lines 0 or more than the height blanks the rectangle.
Screen expectedAfter(const Screen& before, const Scroll& s, uint8_t attr) {
  Screen after = before;
  const int height = s.bottom - s.top + 1;
  const int lines = s.lines <= 0 || s.lines > height ? height : s.lines;
  for (int row = s.top; row <= s.bottom; ++row) {
    const int from = s.up ? row + lines : row - lines;
    for (int column = s.left; column <= s.right; ++column)
      after[row][column] = from >= s.top && from <= s.bottom ? before[from][column] : Cell{' ', attr};
  }
  return after;
}

TEST_F(VideoTest, ScrollsMoveTheRectanglesRowsAndBlankTheRest) {
  const Scroll cases[] = {
      {0, 0, 79, 24, 1, true},                           // the whole screen, as text scrolls
      {0, 1, 79, 22, 1, true},                           // full-width rows below a status line
      {0, 3, 79, 20, 4, false},                          // full width, down
      {0, 0, 79, 24, 0, true},                           // 0 lines: the rectangle blanked
      {10, 4, 40, 12, 3, true},                          // part of the width, up
      {10, 4, 40, 12, 2, false},                         // part of the width, down
      {0, 5, 78, 9, 1, true},                            // one column short of the full width
      {1, 5, 79, 9, 1, false},   {5, 5, 9, 7, 9, true},  // more lines than the height
  };
  constexpr uint8_t kBlankAttr = 0x4E;
  for (const Scroll& s : cases) {
    fillDistinct();
    const Screen before = screenNow();
    if (s.up)
      pc::video().scrollUp(s.left, s.top, s.right, s.bottom, s.lines, kBlankAttr);
    else
      pc::video().scrollDown(s.left, s.top, s.right, s.bottom, s.lines, kBlankAttr);
    EXPECT_TRUE(screenNow() == expectedAfter(before, s, kBlankAttr))
        << (s.up ? "up " : "down ") << s.lines << " in " << s.left << "," << s.top << " to " << s.right << ","
        << s.bottom;
  }
}

}  // namespace
