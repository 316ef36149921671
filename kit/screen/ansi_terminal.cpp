#include "kit/screen/ansi_terminal.h"

#include <algorithm>
#include <array>
#include <optional>

#include "kit/text/text_format.h"
#include "pc/runtime/crt.h"
#include "pc/runtime/text.h"

namespace kit {
namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kFf = 0x0C;
constexpr uint8_t kEsc = 0x1B;

constexpr std::size_t kMaxRawChars = 10;
constexpr std::size_t kMaxParams = 5;
// The extent the clearing sequences work on, whatever the window.
constexpr int kScreenWidth = 80;
constexpr int kScreenHeight = 25;

enum class ParserState : uint8_t { plainText, afterEsc, afterBracket, afterSemicolon, inNumber };

struct LocalScreen {
  ParserState parserState = ParserState::plainText;
  // The bytes after the ESC, so that a sequence not carried out can be shown.
  std::array<uint8_t, kMaxRawChars> rawChars{};
  std::size_t rawCount = 0;
  std::array<pc::ShortString<5>, kMaxParams> paramText{};
  std::size_t paramCount = 1;
  std::array<int16_t, kMaxParams> paramValue{};
  std::array<bool, kMaxParams> paramDefaulted{};
  bool boldOn = false;
  bool blinkOn = false;
  bool reverseOn = false;
  int savedCursorX = 1;
  int savedCursorY = 1;
};

LocalScreen screen;

void resetParser() {
  screen.parserState = ParserState::plainText;
  screen.rawCount = 0;
  screen.paramCount = 1;
  for (auto& text : screen.paramText) text.clear();
  screen.paramDefaulted.fill(false);
}

// Carries out FF (clear the window) and BEL (the kit's own bell) and writes
// any other byte through the driver.
void showActingOnControls(uint8_t ch) {
  pc::Crt& crt = pc::crt();
  if (ch == kFf)
    crt.clrScr();
  else if (ch == kBel)
    localBell();
  else
    crt.write(static_cast<char>(ch));
}

// A malformed sequence shows the bytes after its ESC as the driver writes
// them: a BEL among them is the driver's own beep.
void rejectSequence() {
  for (std::size_t i = 0; i < screen.rawCount; ++i) pc::crt().write(static_cast<char>(screen.rawChars[i]));
  resetParser();
}

// Raises a coordinate below 1 to 1; the driver ignores a target past the
// window's right or bottom edge.
void moveTo(int x, int y) { pc::crt().gotoXY(std::max(x, 1), std::max(y, 1)); }

// Clears columns first..last of one row in the current attribute, leaving
// the cursor after the cleared part.
void clearRowRange(int row, int first, int last) {
  pc::Crt& crt = pc::crt();
  moveTo(first, row);
  if (last == kScreenWidth) {
    crt.clrEol();
    return;
  }
  for (int column = first; column <= last; ++column) crt.write(' ');
}

// Clears from (x1, y1) to (x2, y2) in reading order, then puts the cursor
// back where it was.
void clearRegion(int x1, int y1, int x2, int y2) {
  pc::Crt& crt = pc::crt();
  const int x = crt.whereX(), y = crt.whereY();
  for (int row = y1; row <= y2; ++row)
    clearRowRange(row, row == y1 ? x1 : 1, row == y2 ? x2 : kScreenWidth);
  moveTo(x, y);
}

void eraseInDisplay(int16_t mode) {
  pc::Crt& crt = pc::crt();
  switch (mode) {
    case 0: clearRegion(crt.whereX(), crt.whereY(), kScreenWidth, kScreenHeight); break;
    case 1: clearRegion(1, 1, crt.whereX(), crt.whereY()); break;
    case 2: crt.clrScr(); break;
    default: break;
  }
}

void eraseInLine(int16_t mode) {
  pc::Crt& crt = pc::crt();
  const int x = crt.whereX(), y = crt.whereY();
  switch (mode) {
    case 0: clearRowRange(y, x, kScreenWidth); break;
    case 1: clearRowRange(y, 1, x); break;
    case 2: clearRowRange(y, 1, kScreenWidth); break;
    default: break;
  }
}

uint8_t swapNibbles(uint8_t attr) { return static_cast<uint8_t>((attr << 4) | (attr >> 4)); }

// The PC colour of an ANSI colour digit 0..7: the digit table swaps blue with
// red and cyan with brown, so it maps both ways.
uint8_t pcColour(int ansiColour) { return static_cast<uint8_t>(kAnsiColourDigits[ansiColour] - '0'); }

void selectGraphicRendition() {
  uint8_t& attr = pc::crt().textAttr;
  for (std::size_t i = 0; i < screen.paramCount; ++i) {
    // Colours are set on the unreversed attribute.
    if (screen.reverseOn) attr = swapNibbles(attr);
    const auto fg = static_cast<uint8_t>(attr & 0x0F);
    const auto bg = static_cast<uint8_t>(attr & 0xF0);
    const int16_t value = screen.paramValue[i];
    switch (value) {
      case 0:
        attr = 0x07;
        screen.boldOn = screen.blinkOn = screen.reverseOn = false;
        break;
      case 1:
      case 4: screen.boldOn = true; break;
      case 5:
      case 6: screen.blinkOn = true; break;
      case 7: screen.reverseOn = true; break;
      case 8: attr = 0x00; break;
      case 27: screen.reverseOn = false; break;
      default:
        if (value >= 30 && value <= 37) attr = static_cast<uint8_t>(bg | pcColour(value - 30));
        if (value >= 40 && value <= 47) attr = static_cast<uint8_t>(fg | (pcColour(value - 40) << 4));
        break;
    }
    if (screen.reverseOn) attr = swapNibbles(attr);
    if (screen.boldOn) attr |= 0x08;
    if (screen.blinkOn) attr |= 0x80;
  }
}

// Converts the parameter texts: a missing or unreadable one counts as 1.
void convertParameters(uint8_t finalByte) {
  for (std::size_t i = 0; i < kMaxParams; ++i) {
    const std::optional<int16_t> value = decimalValue(screen.paramText[i]);
    screen.paramValue[i] = value.value_or(1);
    screen.paramDefaulted[i] = !value;
  }
  // A bare erase means the whole screen or line; a move of 0 moves by 1.
  if (screen.paramDefaulted[0] && (finalByte == 'J' || finalByte == 'K')) screen.paramValue[0] = 2;
  if (screen.paramValue[0] == 0 && finalByte >= 'A' && finalByte <= 'D') screen.paramValue[0] = 1;
}

void executeSequence(uint8_t finalByte) {
  convertParameters(finalByte);
  pc::Crt& crt = pc::crt();
  const int x = crt.whereX(), y = crt.whereY();
  const int16_t p1 = screen.paramValue[0], p2 = screen.paramValue[1];
  switch (finalByte) {
    case 'H':
    case 'f': moveTo(p2, p1); break;
    case 'A': moveTo(x, y - p1); break;
    case 'B': moveTo(x, y + p1); break;
    case 'C': moveTo(x + p1, y); break;
    case 'D': moveTo(x - p1, y); break;
    case 'J': eraseInDisplay(p1); break;
    case 'K': eraseInLine(p1); break;
    case 'm': selectGraphicRendition(); break;
    case 's':
      screen.savedCursorX = x;
      screen.savedCursorY = y;
      break;
    case 'u': moveTo(screen.savedCursorX, screen.savedCursorY); break;
    case 'h':
    case 'l': break;
    default:
      // A final byte the table does not know: the sequence shows as text.
      for (std::size_t i = 0; i < screen.rawCount; ++i) showActingOnControls(screen.rawChars[i]);
      break;
  }
}

void takePlainText(uint8_t ch) {
  pc::Crt& crt = pc::crt();
  switch (ch) {
    case kEsc: screen.parserState = ParserState::afterEsc; break;
    case kLf: {
      // A scroll leaves a black line, whatever the background.
      const uint8_t attr = crt.textAttr;
      crt.textAttr = static_cast<uint8_t>(attr & 0x0F);
      crt.write(static_cast<char>(ch));
      crt.textAttr = attr;
      break;
    }
    default: showActingOnControls(ch); break;
  }
}

void takeSequenceByte(uint8_t ch) {
  if (ch >= '0' && ch <= '9') {
    screen.paramText[screen.paramCount - 1] += static_cast<char>(ch);
    screen.parserState = ParserState::inNumber;
    return;
  }
  if (ch == '=' || ch == '?') return;
  if (ch == ';') {
    if (screen.parserState == ParserState::afterSemicolon || ++screen.paramCount > kMaxParams) {
      rejectSequence();
      return;
    }
    screen.parserState = ParserState::afterSemicolon;
    return;
  }
  executeSequence(ch);
  resetParser();
}

// Out of line, so that the plain path of localPutChar saves no registers.
[[gnu::noinline]] void takeByte(uint8_t ch) {
  // Plain text keeps no bytes: what a rejected sequence shows starts after
  // its ESC.
  if (screen.parserState == ParserState::plainText) return takePlainText(ch);
  if (screen.rawCount < kMaxRawChars) screen.rawChars[screen.rawCount++] = ch;
  switch (screen.parserState) {
    case ParserState::afterEsc:
      if (ch == '[')
        screen.parserState = ParserState::afterBracket;
      else
        rejectSequence();
      break;
    default: takeSequenceByte(ch); break;
  }
}

}  // namespace

void localPutChar(uint8_t ch) {
  // Plain text above ESC, nearly all of a display file, is nothing the
  // terminal acts on: it goes to the driver as it is.
  if (screen.parserState == ParserState::plainText && ch > kEsc)
    return pc::crt().write(static_cast<char>(ch));
  takeByte(ch);
}

void localWrite(std::string_view text) {
  for (char ch : text) localPutChar(static_cast<uint8_t>(ch));
}

void localBell() {
  pc::Crt& crt = pc::crt();
  crt.sound(400);
  crt.delay(150);
  crt.sound(300);
  crt.delay(100);
  crt.noSound();
}

void initLocalScreen() {
  screen = LocalScreen{};
}

}  // namespace kit
