/*
 * Draws text into a window of the screen and passes key reads, tones and delays on to the machine.
 * The window is kept as absolute 1-based corners while the video part counts from 0, hence the
 * many subtractions of one. The cursor is kept only in the video part, so each write reads its
 * place from there. Single characters carry the work: control codes are acted on first, other
 * bytes are drawn, then the cursor moves on, wrapping and scrolling within the window.
 */
#include "pc/runtime/crt.h"

#include "pc/console/console.h"
#include "pc/chips/cpu.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/speaker.h"
#include "pc/chips/video.h"

namespace pc {
namespace {
Crt current;
// Timer control word: channel 2, low then high byte, mode 3 (square wave).
constexpr uint8_t kSquareWaveOnChannel2 = 0xB6;
}  // namespace

void Crt::reset(bool speakerOn) {
  Video& v = video();
  left_ = 1;
  top_ = 1;
  right_ = v.columns();
  bottom_ = v.rows();
  textAttr = 0x07;
  directVideo = true;
  // The video mode shares the word with the font flag: mode 3 with the tall font set is kept as
  // 0x103.
  lastMode_ = static_cast<uint16_t>(v.mode() | (v.tall() ? kFont8x8 : 0));
  pendingScan_ = -1;
  speakerOn_ = speakerOn;
}

void Crt::window(int left, int top, int right, int bottom) {
  Video& v = video();
  // The corners are checked together before a field changes, so a refused call leaves the old
  // window whole.
  if (left < 1 || top < 1 || left > right || top > bottom || right > v.columns() || bottom > v.rows()) return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  gotoXY(1, 1);
}

// One is added for the 0-based column and one for the 1-based result: video column 10 in a window
// from column 5 gives 10 + 2 - 5 = 7.
int Crt::whereX() const { return video().cursorColumn() + 2 - left_; }
int Crt::whereY() const { return video().cursorRow() + 2 - top_; }

void Crt::gotoXY(int x, int y) {
  int column = left_ - 1 + x;
  int row = top_ - 1 + y;
  if (x < 1 || y < 1 || column > right_ || row > bottom_) return;
  cpu().screenOutput();
  video().setCursor(column - 1, row - 1);
}

void Crt::putGlyph(uint8_t ch) {
  Video& v = video();
  if (directVideo) {
    v.put(v.cursorColumn(), v.cursorRow(), ch, textAttr);
  } else {
    // BIOS function 09h draws cx copies and leaves the cursor where it is, so write() moves it the
    // same way on both paths.
    Registers regs;
    regs.setAh(0x09);
    regs.setAl(ch);
    regs.setBl(textAttr);
    regs.cx = 1;
    cpu().interrupt(0x10, regs);
  }
}

void Crt::newLine() {
  Video& v = video();
  int row = v.cursorRow() + 1;
  // The column is kept, since a line feed only moves down; on the window's last row the text
  // scrolls instead and the cursor stays on that row.
  if (row > bottom_ - 1) {
    v.scrollUp(left_ - 1, top_ - 1, right_ - 1, bottom_ - 1, 1, textAttr);
    row = bottom_ - 1;
  }
  v.setCursor(v.cursorColumn(), row);
}

void Crt::write(char c) {
  cpu().screenOutput();
  Video& v = video();
  auto ch = static_cast<uint8_t>(c);
  switch (ch) {
    case 7:
      sound(800);
      noSound();
      return;
    case 8:
      if (v.cursorColumn() > left_ - 1) v.setCursor(v.cursorColumn() - 1, v.cursorRow());
      return;
    case 13: v.setCursor(left_ - 1, v.cursorRow()); return;
    case 10: newLine(); return;
    default:
      putGlyph(ch);
      // The wrap comes as soon as the last column is filled, so a character put in the window's
      // bottom right cell scrolls it at once.
      if (v.cursorColumn() + 1 > right_ - 1) {
        v.setCursor(left_ - 1, v.cursorRow());
        newLine();
      } else {
        v.setCursor(v.cursorColumn() + 1, v.cursorRow());
      }
  }
}

void Crt::write(std::string_view text) {
  for (char c : text) write(c);
}

void Crt::writeLine(std::string_view text) {
  write(text);
  write("\r\n");
}

void Crt::clrScr() {
  video().scrollUp(left_ - 1, top_ - 1, right_ - 1, bottom_ - 1, 0, textAttr);
  gotoXY(1, 1);
}

void Crt::clrEol() {
  cpu().screenOutput();
  Video& v = video();
  for (int column = v.cursorColumn(); column <= right_ - 1; ++column) v.put(column, v.cursorRow(), ' ', textAttr);
}

void Crt::textMode(uint16_t mode) {
  Video& v = video();
  v.setMode(static_cast<uint8_t>(mode & 0xFF));
  if (mode & kFont8x8) v.setTallFont(true);
  // Read back from the video part, so it tells the mode in force, not the one asked for.
  lastMode_ = static_cast<uint16_t>(v.mode() | (v.tall() ? kFont8x8 : 0));
  left_ = 1;
  top_ = 1;
  right_ = v.columns();
  bottom_ = v.rows();
  textAttr = 0x07;
}

bool Crt::keyPressed() {
  cpu().keyboardTest();
  // A scan code still owed to the program counts as a key, even with the keyboard queue empty.
  if (pendingScan_ >= 0 || !keyboard().empty()) return true;
  cpu().keyboardFoundNothing();
  return false;
}

char Crt::readKey() {
  if (pendingScan_ >= 0) {
    char scan = static_cast<char>(pendingScan_);
    pendingScan_ = -1;
    return scan;
  }
  while (!keyPressed()) cpu().halt();
  // The queue cannot be empty here: no scan code is pending, so keyPressed() returned true because
  // of the queue.
  Keystroke key = *keyboard().pop();
  if (key.character == 0) pendingScan_ = key.scanCode;
  return static_cast<char>(key.character);
}

bool Crt::audible() const { return speakerOn_ && console().sounds(); }

// The speaker through the timer's channel 2 and port 61h, as the screen
// library programs it; the machine tells the sysop's terminal when a tone
// starts.
void Crt::sound(unsigned hertz) {
  if (hertz == 0) return noSound();
  // At the PC timer's 1.19 MHz, 800 Hz gives 1491, or 05D3h, sent as D3h and then 05h. Tones below
  // 19 Hz overflow 16 bits and take the longest count.
  const uint32_t count = Speaker::kTimerHertz / hertz;
  const uint16_t divisor = static_cast<uint16_t>(count > 0xFFFF ? 0 : count);  // 0 counts 65536
  Cpu& processor = cpu();
  processor.out(Speaker::kControl, kSquareWaveOnChannel2);
  processor.out(Speaker::kCount, static_cast<uint8_t>(divisor));
  processor.out(Speaker::kCount, static_cast<uint8_t>(divisor >> 8));
  processor.out(Speaker::kPortB, processor.in(Speaker::kPortB) | Speaker::kGate | Speaker::kData);
}

void Crt::noSound() {
  Cpu& processor = cpu();
  processor.out(Speaker::kPortB, processor.in(Speaker::kPortB) & ~(Speaker::kGate | Speaker::kData));
}

void Crt::delay(unsigned milliseconds) {
  // Read before the delay is accounted for; a silent tone skips the wait but still gives the
  // machine its delivery point.
  const bool sounding = speaker().sounding();
  speaker().soundedFor(milliseconds);
  if (sounding && !audible()) {
    cpu().deliver();
    return;
  }
  cpu().waitLocal(static_cast<int64_t>(milliseconds) * 1000);
}

Crt& crt() { return current; }

}  // namespace pc
