// Text video: the adapter's modes, video memory and the hardware cursor.
//
// Colour text lives at B800:0000, monochrome at B000:0000, two bytes a
// cell (character, attribute). The 8x8 font gives 50 rows on a VGA and 43
// on an EGA; a CGA and an MDA have 25 rows only. The mode, size and cursor
// are mirrored in the BIOS data area as the video BIOS keeps them.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint8_t kModeColour80 = 3;
inline constexpr uint8_t kModeMono = 7;

// The display adapter: the MDA is the monochrome one.
enum class Adapter { vga, ega, cga, mda };

class Video {
 public:
  // Resets to the adapter's start-up mode (colour 80x25, or mono on the
  // MDA) with a blank screen.
  void reset(Adapter adapter);

  // Sets a text mode (3 or 7; other numbers act as 3) and clears the screen.
  void setMode(uint8_t mode);
  // Loads the 8x8 font (tall screen: 50 or 43 rows) or the normal one (25
  // rows) in the current mode, clearing the screen; an adapter without
  // loadable fonts (CGA, MDA) ignores it.
  void setTallFont(bool tall);

  uint8_t mode() const;
  bool tall() const { return rows_ != 25; }
  bool mono() const { return mode() == kModeMono; }
  Adapter adapter() const { return adapter_; }
  bool monoAdapter() const { return adapter_ == Adapter::mda; }
  // The EGA's services (int 10h AH=12h, fonts) are there.
  bool egaOrBetter() const { return adapter_ == Adapter::vga || adapter_ == Adapter::ega; }
  int columns() const { return 80; }
  int rows() const { return rows_; }
  uint16_t segment() const;
  uint8_t* cells();  // rows() * columns() cells of two bytes
  const uint8_t* cells() const;

  uint8_t charAt(int column, int row) const;  // 0-based
  uint8_t attrAt(int column, int row) const;
  void put(int column, int row, uint8_t ch, uint8_t attr);

  // Hardware cursor, 0-based, mirrored at 0040:0050.
  int cursorColumn() const;
  int cursorRow() const;
  void setCursor(int column, int row);
  // Cursor scan lines (start with bit 5 set: hidden), mirrored at 0040:0060.
  uint8_t cursorStart() const;
  uint8_t cursorEnd() const;
  void setCursorShape(uint8_t start, uint8_t end);
  bool cursorVisible() const { return (cursorStart() & 0x20) == 0; }

  // Scrolls the rectangle (0-based, inclusive) up by lines (0: blank it),
  // filling with blanks in attr, as the video BIOS does.
  void scrollUp(int left, int top, int right, int bottom, int lines, uint8_t attr);
  void scrollDown(int left, int top, int right, int bottom, int lines, uint8_t attr);

 private:
  void clear();
  void moveRows(int left, int right, int to, int from, int count);
  void blankRow(int left, int right, int row, uint8_t attr);
  Adapter adapter_ = Adapter::vga;
  int rows_ = 25;
};

// The machine's display adapter, in static storage so that the board
// reaches it at a fixed address; power-on resets it.
namespace detail {
extern Video videoInstance;
}
inline Video& video() { return detail::videoInstance; }

}  // namespace pc
