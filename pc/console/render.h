// Turns video memory into what a terminal needs to show it.
//
// The renderer keeps the frame it drew last and sends only the cells that
// changed since: a cursor move where the next changed cell is not where the
// terminal's cursor stands, an SGR where the attribute changes, the glyph
// as UTF-8. A change of screen size (a mode change or a resized terminal)
// or invalidate() makes the next frame a full redraw.
//
// A terminal with fewer rows than the screen shows the screen's first two
// rows (the sysop's status bar), then a band of rows that follows the
// cursor, and on its last row a notice of what is left out.
//
// The terminal is expected to have autowrap off (CSI ?7l), so drawing the
// last column of the last row never scrolls it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

class Video;

struct TerminalSize {
  int rows = 0;  // 0: unknown, taken as large enough
  int columns = 0;
};

// PC colour number (black, blue, green, cyan, red, magenta, brown, grey)
// to the ANSI one (black, red, green, yellow, blue, magenta, cyan, white),
// and the ANSI one back: the table is its own inverse.
inline constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SGR sequence that shows a PC text attribute (colours, brightness,
// blink) as the sysop's terminal shows it.
void appendSgr(std::string& out, uint8_t attr);

class ScreenRenderer {
 public:
  // The bytes that bring the terminal up to date with video; valid until
  // the next call. Cells beyond the terminal's columns are not drawn.
  std::string_view render(const Video& video, TerminalSize terminal);
  // The terminal's contents are unknown (after a child program ran).
  void invalidate() { frame_.clear(); }
  // The bytes that draw the screen whole for a terminal that joins those
  // this renderer keeps up to date, right after render() with the same
  // video and size. From then on the renderer takes the terminals' cursor
  // and colours as unknown, so that its next frame suits both.
  std::string wholeScreen(const Video& video, TerminalSize terminal);

 private:
  void drawCell(int column, int row, uint8_t ch, uint8_t attr);
  void moveTo(int column, int row);
  void placeCursor(const Video& video);
  // The band's first screen row, moved only as far as the cursor needs.
  int bandTopFor(const Video& video, int terminalRows) const;
  // The screen row shown at a terminal row; -1 for the notice row.
  int screenRowAt(int terminalRow) const;
  // The terminal row showing a screen row; -1 when it is not in view.
  int terminalRowOf(int screenRow) const;
  void drawNotice(const Video& video);

  std::string out_;
  std::vector<uint8_t> frame_;  // cells as last drawn; empty: unknown
  int visibleRows_ = 0;
  int visibleColumns_ = 0;
  // Screen rows in the band below the fixed rows, and the first of them;
  // 0 rows: every visible row is the screen's own.
  int bandRows_ = 0;
  int bandTop_ = 0;
  // What the terminal is in: -1 for unknown.
  int termColumn_ = -1;
  int termRow_ = -1;
  int termAttr_ = -1;
  int termCursorShown_ = -1;
};

}  // namespace pc
