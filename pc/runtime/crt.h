// The local screen and keyboard driver: a text window inside the screen, a
// 1-based cursor relative to that window, a current attribute, writing with
// wrap and scroll, clearing, text modes, key reading, tone and delay.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

// Text modes for textMode(): the BIOS mode, plus kFont8x8 for 43/50 rows.
inline constexpr uint16_t kFont8x8 = 0x100;

class Crt {
 public:
  // Start-up state: whole-screen window, attribute 07h, cursor from the BIOS;
  // whether the PC speaker is heard at all (see sound()).
  void reset(bool speakerOn);

  // Sets the window by absolute 1-based corners; ignored when they do not
  // fit the screen or are reversed. The cursor goes to the window's 1,1.
  void window(int left, int top, int right, int bottom);
  int windowLeft() const { return left_; }    // absolute, 1-based
  int windowTop() const { return top_; }
  int windowRight() const { return right_; }
  int windowBottom() const { return bottom_; }

  // Cursor relative to the window, 1-based.
  int whereX() const;
  int whereY() const;
  // Moves the cursor; a position outside the window is ignored.
  void gotoXY(int x, int y);

  uint8_t textAttr = 0x07;
  // Writes go straight to video memory when set, through the video BIOS
  // otherwise; the screen shows the same either way.
  bool directVideo = true;

  // Writes with BEL (beep), BS (left, not past column 1), CR, LF acted on;
  // every other byte is shown. Wraps at the right edge, scrolls at the bottom.
  void write(char ch);
  void write(std::string_view text);
  void writeLine(std::string_view text);  // text, then CR LF

  void clrScr();  // window blank in textAttr, cursor 1,1
  void clrEol();  // from the cursor to the window's right edge

  // Sets a text mode (kModeColour80 or kModeMono, optionally | kFont8x8);
  // the window becomes the whole screen.
  void textMode(uint16_t mode);
  uint16_t lastMode() const { return lastMode_; }

  // Whether a key is waiting. Tests repeated in a tight loop take the time
  // they took on the PC, so a loop of them spans time in which keys and
  // line bytes can arrive.
  bool keyPressed();
  // Waits for a key; an extended key reads as 0, then its scan code.
  char readKey();

  // A tone sounds from sound() to noSound(); its length is the delays it
  // sounds through. Where nothing can sound (no terminal, or the speaker
  // off) a tone takes no time: its delays return at once. Other delays keep
  // their time.
  void sound(unsigned hertz);
  void noSound();
  void delay(unsigned milliseconds);

 private:
  // Whether anyone can hear a tone: a console that sounds, a speaker on.
  bool audible() const;
  void newLine();
  void putGlyph(uint8_t ch);
  int left_ = 1, top_ = 1, right_ = 80, bottom_ = 25;
  uint16_t lastMode_ = 3;
  int pendingScan_ = -1;
  bool speakerOn_ = true;
};

// The program's screen and keyboard library.
Crt& crt();

}  // namespace pc
