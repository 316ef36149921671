/*
 * Compares video memory with the last drawn frame and builds the terminal bytes that close the
 * gap. render() first settles the view, meaning the visible rows and columns and the band's place,
 * then redraws everything if the view changed, or else only differing cells, and places the cursor
 * last. The drawing helpers append to the shared out_ and skip moves and colour sequences that the
 * term fields show to be in effect already, so whatever writes to the terminal must keep those
 * fields true. wholeScreen() relies on the view left by a preceding render().
 */
#include "pc/console/render.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pc/chips/video.h"
#include "pc/console/cp437.h"

namespace pc {
namespace {

// Rows always in view at the top: the status bar's.
constexpr int kFixedRows = 2;
// The least terminal height for the fixed rows, a band row and the
// notice; a shorter terminal shows the screen's top rows only.
constexpr int kLeastBandedRows = kFixedRows + 2;
// The notice: reverse video, as a status line.
constexpr uint8_t kNoticeAttr = 0x70;

}  // namespace

// Attribute 0x1E gives "0;93;44": foreground 14 is bright, so 90 plus kAnsiColour[6] = 3, and
// background 1 maps to 40 + 4. The leading 0 clears a blink left by the previous attribute, which
// the new codes alone would not.
void appendSgr(std::string& out, uint8_t attr) {
  int fg = attr & 0x0F;
  out += "\x1b[0;";
  out += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
  out += ';';
  out += std::to_string(40 + kAnsiColour[(attr >> 4) & 7]);
  if (attr & 0x80) out += ";5";
  out += 'm';
}

std::string_view ScreenRenderer::render(const Video& video, TerminalSize terminal) {
  out_.clear();
  const int rows = video.rows();
  const int columns = video.columns();
  // A 25-row screen on a 24-row terminal gets 2 fixed rows, 21 band rows and the notice; on 3 rows
  // it is simply cut to its top 3.
  const bool banded = terminal.rows > 0 && terminal.rows < rows && terminal.rows >= kLeastBandedRows;
  const int visibleRows = terminal.rows > 0 ? std::min(rows, terminal.rows) : rows;
  const int visibleColumns = terminal.columns > 0 ? std::min(columns, terminal.columns) : columns;
  const int bandRows = banded ? terminal.rows - kFixedRows - 1 : 0;
  const int bandTop = banded ? bandTopFor(video, terminal.rows) : 0;
  const std::size_t size = static_cast<std::size_t>(rows) * columns * 2;
  const uint8_t* cells = video.cells();

  // An invalidated frame is empty, so its size differs and lands here too. A moved band also
  // counts, since its terminal rows then show other screen rows.
  const bool full = frame_.size() != size || visibleRows != visibleRows_ ||
                    visibleColumns != visibleColumns_ || bandRows != bandRows_ || bandTop != bandTop_;
  // The view is stored before anything is drawn, because drawNotice() and the row mappings read
  // these fields.
  if (full) {
    visibleRows_ = visibleRows;
    visibleColumns_ = visibleColumns;
    bandRows_ = bandRows;
    bandTop_ = bandTop;
    // Blank what lies outside the PC screen on a larger terminal.
    out_ += "\x1b[0m\x1b[2J";
    termColumn_ = termRow_ = termAttr_ = termCursorShown_ = -1;
    if (banded) drawNotice(video);
  }
  // An idle screen is the usual case: one comparison of the whole frame
  // settles it.
  if (full || std::memcmp(cells, frame_.data(), size) != 0) {
    for (int terminalRow = 0; terminalRow < visibleRows; ++terminalRow) {
      const int row = screenRowAt(terminalRow);
      if (row < 0) continue;
      for (int column = 0; column < visibleColumns; ++column) {
        std::size_t at = (static_cast<std::size_t>(row) * columns + column) * 2;
        if (full || cells[at] != frame_[at] || cells[at + 1] != frame_[at + 1]) {
          drawCell(column, terminalRow, cells[at], cells[at + 1]);
        }
      }
    }
    // Rows out of view are stored as well; they can come into view only by a change of view, which
    // redraws without comparing.
    frame_.assign(cells, cells + size);
  }
  // Runs even when no cell changed, as the cursor can move or hide alone, and comes after the
  // cells because drawing drags the terminal's cursor along.
  placeCursor(video);
  return out_;
}

std::string ScreenRenderer::wholeScreen(const Video& video, TerminalSize terminal) {
  // Working on a copy leaves this renderer's frame_ intact, so its next render() still sends just
  // the differences.
  ScreenRenderer whole = *this;  // the same band of rows
  whole.invalidate();
  std::string out(whole.render(video, terminal));
  termColumn_ = termRow_ = termAttr_ = termCursorShown_ = -1;
  return out;
}

int ScreenRenderer::bandTopFor(const Video& video, int terminalRows) const {
  const int bandRows = terminalRows - kFixedRows - 1;
  const int cursorRow = video.cursorRow();
  // Starts from the present band if its height is unchanged, so the band stays still while the
  // cursor moves inside it. With 21 band rows from row 2, a cursor on row 24 moves the top to 24 -
  // 21 + 1 = 4.
  int top = bandRows == bandRows_ && bandTop_ >= kFixedRows ? bandTop_ : kFixedRows;
  // A cursor in the fixed rows is in view already and leaves the band alone.
  if (cursorRow >= kFixedRows) {
    if (cursorRow < top) top = cursorRow;
    if (cursorRow >= top + bandRows) top = cursorRow - bandRows + 1;
  }
  return std::clamp(top, kFixedRows, video.rows() - bandRows);
}

int ScreenRenderer::screenRowAt(int terminalRow) const {
  if (bandRows_ == 0 || terminalRow < kFixedRows) return terminalRow;
  if (terminalRow < kFixedRows + bandRows_) return bandTop_ + terminalRow - kFixedRows;
  return -1;
}

int ScreenRenderer::terminalRowOf(int screenRow) const {
  if (bandRows_ == 0) return screenRow < visibleRows_ ? screenRow : -1;
  if (screenRow < kFixedRows) return screenRow;
  if (screenRow >= bandTop_ && screenRow < bandTop_ + bandRows_) return screenRow - bandTop_ + kFixedRows;
  return -1;
}

void ScreenRenderer::drawNotice(const Video& video) {
  std::string notice = " Screen of " + std::to_string(video.rows()) + " lines: rows 1-" +
                       std::to_string(kFixedRows) + " and " + std::to_string(bandTop_ + 1) + "-" +
                       std::to_string(bandTop_ + bandRows_) + " shown; make the terminal " +
                       std::to_string(video.rows()) + " rows tall for all";
  // Cut or padded to exactly the visible width, so the reverse video fills the row.
  notice.resize(static_cast<std::size_t>(visibleColumns_), ' ');
  moveTo(0, kFixedRows + bandRows_);
  appendSgr(out_, kNoticeAttr);
  termAttr_ = kNoticeAttr;
  out_ += notice;
  termColumn_ = -1;
}

void ScreenRenderer::drawCell(int column, int row, uint8_t ch, uint8_t attr) {
  if (row != termRow_ || column != termColumn_) moveTo(column, row);
  if (attr != termAttr_) {
    appendSgr(out_, attr);
    termAttr_ = attr;
  }
  out_ += cp437::glyph(ch);
  // At the last column the cursor stays put (or waits to wrap): unknown.
  termColumn_ = column + 1 < visibleColumns_ ? column + 1 : -1;
}

void ScreenRenderer::moveTo(int column, int row) {
  out_ += "\x1b[";
  out_ += std::to_string(row + 1);
  out_ += ';';
  out_ += std::to_string(column + 1);
  out_ += 'H';
  termColumn_ = column;
  termRow_ = row;
}

void ScreenRenderer::placeCursor(const Video& video) {
  const int column = video.cursorColumn();
  const int row = terminalRowOf(video.cursorRow());
  // A cursor on a row out of view is hidden, not shown at a wrong place.
  const bool show = video.cursorVisible() && column >= 0 && column < visibleColumns_ && row >= 0;
  if (show && (row != termRow_ || column != termColumn_)) moveTo(column, row);
  if (static_cast<int>(show) != termCursorShown_) {
    out_ += show ? "\x1b[?25h" : "\x1b[?25l";
    termCursorShown_ = show;
  }
}

}  // namespace pc
