/*
 * Keeps an 80-column text screen as bytes in the machine's real-mode memory: the cells in the
 * adapter's video segment, the mode, size and cursor in the BIOS data area. The object itself
 * holds just the adapter and the row count, so the mode and cursor getters report whatever was
 * last written to that memory. A mode or font change sets the row count first and then goes
 * through clear(), which derives the size fields from it and blanks the cells. Scrolling moves the
 * rows to keep, then blanks the ones set free.
 */
#include "pc/chips/video.h"

#include <algorithm>
#include <cstring>

#include "pc/chips/memory.h"

namespace pc {
namespace {
uint8_t& bdaByte(uint16_t offset) { return realMemory()[linear(bda::kSegment, offset)]; }

constexpr int kRows = 25;
constexpr int kVgaTallRows = 50;
constexpr int kEgaTallRows = 43;
constexpr uint8_t kTallCharHeight = 8;
}  // namespace

void Video::reset(Adapter adapter) {
  adapter_ = adapter;
  // adapter_ must be set before this call, since setMode and clear both choose by it.
  setMode(monoAdapter() ? kModeMono : kModeColour80);
}

void Video::setMode(uint8_t) {
  bdaByte(bda::kVideoMode) = monoAdapter() ? kModeMono : kModeColour80;
  // A mode change also drops a tall font: tall() has to turn false before clear() picks the
  // character height.
  rows_ = kRows;
  clear();
}

void Video::setTallFont(bool tall) {
  if (!egaOrBetter()) return;
  rows_ = !tall ? kRows : adapter_ == Adapter::vga ? kVgaTallRows : kEgaTallRows;
  clear();
}

void Video::clear() {
  bdaByte(bda::kColumns) = 80;
  bdaByte(bda::kColumns + 1) = 0;
  // A row is 80 cells of two bytes, 160 in all: 25 rows make 4000 (0x0FA0), stored low byte first
  // as A0, 0F.
  uint16_t pageSize = static_cast<uint16_t>(rows_ * 160);
  bdaByte(bda::kPageSize) = static_cast<uint8_t>(pageSize);
  bdaByte(bda::kPageSize + 1) = static_cast<uint8_t>(pageSize >> 8);
  bdaByte(bda::kRowsLess1) = static_cast<uint8_t>(rows_ - 1);
  // The normal font's height: 16 scan lines on a VGA, 14 on an EGA and an
  // MDA, 8 on a CGA.
  constexpr uint8_t kCharHeights[] = {16, 14, 8, 14};
  // The table follows the order of Adapter's enumerators, so the two must change together.
  bdaByte(bda::kCharHeight) = tall() ? kTallCharHeight : kCharHeights[static_cast<int>(adapter_)];
  bdaByte(bda::kCrtcPort) = monoAdapter() ? 0xB4 : 0xD4;
  bdaByte(bda::kCrtcPort + 1) = 0x03;
  // Zero lines stands for the whole rectangle, so nothing is moved and each row is blanked.
  scrollUp(0, 0, 79, rows_ - 1, 0, 0x07);
  setCursor(0, 0);
  setCursorShape(6, 7);
}

uint8_t Video::mode() const { return realMemory()[linear(bda::kSegment, bda::kVideoMode)]; }
uint16_t Video::segment() const { return monoAdapter() ? 0xB000 : 0xB800; }
uint8_t* Video::cells() { return realMemory() + linear(segment(), 0); }
const uint8_t* Video::cells() const { return realMemory() + linear(segment(), 0); }

uint8_t Video::charAt(int column, int row) const { return cells()[(row * 80 + column) * 2]; }
uint8_t Video::attrAt(int column, int row) const { return cells()[(row * 80 + column) * 2 + 1]; }
// The caller keeps column in 0..79 and row below rows(); column 80 would be the first cell of the
// next row.
void Video::put(int column, int row, uint8_t ch, uint8_t attr) {
  uint8_t* cell = cells() + (row * 80 + column) * 2;
  cell[0] = ch;
  cell[1] = attr;
}

int Video::cursorColumn() const { return realMemory()[linear(bda::kSegment, bda::kCursorPos)]; }
int Video::cursorRow() const { return realMemory()[linear(bda::kSegment, bda::kCursorPos + 1)]; }
void Video::setCursor(int column, int row) {
  bdaByte(bda::kCursorPos) = static_cast<uint8_t>(column);
  bdaByte(bda::kCursorPos + 1) = static_cast<uint8_t>(row);
}

uint8_t Video::cursorStart() const { return realMemory()[linear(bda::kSegment, bda::kCursorShape + 1)]; }
uint8_t Video::cursorEnd() const { return realMemory()[linear(bda::kSegment, bda::kCursorShape)]; }
void Video::setCursorShape(uint8_t start, uint8_t end) {
  // The end line is the low byte and the start line the high one, the reverse of the parameters.
  bdaByte(bda::kCursorShape + 1) = start;
  bdaByte(bda::kCursorShape) = end;
}

// Copies the cells left..right of count rows, starting at row from, to the
// count rows starting at row to; the two may overlap. Rows of the full width
// lie end to end in video memory, so they move in one piece.
void Video::moveRows(int left, int right, int to, int from, int count) {
  if (count <= 0) return;
  uint8_t* base = cells();
  const auto rowBytes = static_cast<std::size_t>(right - left + 1) * 2;
  auto cellAt = [&](int row) { return base + (row * 80 + left) * 2; };
  // A narrower rectangle takes the loops below, whose direction depends on the move: shifting rows
  // 0..2 down by one copies 2 to 3, then 1 to 2, then 0 to 1.
  if (left == 0 && right == columns() - 1) {
    std::memmove(cellAt(to), cellAt(from), rowBytes * static_cast<std::size_t>(count));
    return;
  }
  // Row by row, each row read before it is overwritten.
  if (to < from)
    for (int i = 0; i < count; ++i) std::memmove(cellAt(to + i), cellAt(from + i), rowBytes);
  else
    for (int i = count; i-- > 0;) std::memmove(cellAt(to + i), cellAt(from + i), rowBytes);
}

void Video::blankRow(int left, int right, int row, uint8_t attr) {
  uint8_t* cell = cells() + (row * 80 + left) * 2;
  for (int column = left; column <= right; ++column, cell += 2) {
    cell[0] = ' ';
    cell[1] = attr;
  }
}

void Video::scrollUp(int left, int top, int right, int bottom, int lines, uint8_t attr) {
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  moveRows(left, right, top, top + lines, height - lines);
  for (int row = bottom - lines + 1; row <= bottom; ++row) blankRow(left, right, row, attr);
}

void Video::scrollDown(int left, int top, int right, int bottom, int lines, uint8_t attr) {
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  moveRows(left, right, top + lines, top, height - lines);
  for (int row = top; row < top + lines; ++row) blankRow(left, right, row, attr);
}

Video detail::videoInstance;

}  // namespace pc
