#include "kit/screen/cursor.h"

#include <array>

#include "kit/text/text_format.h"
#include "pc/chips/cpu.h"

namespace kit {
namespace {

constexpr uint8_t kVideoBios = 0x10;
constexpr uint8_t kSetCursorShape = 0x01;
constexpr uint8_t kSetCursorPosition = 0x02;

// The cursor's scan lines for each shape letter; a start line with bit 5
// set hides the cursor.
struct CursorShape {
  char letter;
  uint8_t startLine, endLine;
};
constexpr char kHidden = 'N';
constexpr std::array<CursorShape, 4> kShapes = {{{'B', 0, 7}, {'H', 4, 7}, {'U', 6, 7}, {kHidden, 0x20, 0}}};

// The last visible shape set, in the case in which it came.
char cursorShapeLetter = 'U';

}  // namespace

void setCursorShape(char mode) {
  const char letter = upperCase(mode);
  for (const CursorShape& shape : kShapes) {
    if (shape.letter != letter) continue;
    pc::Registers regs;
    regs.setAh(kSetCursorShape);
    regs.setCh(shape.startLine);
    regs.setCl(shape.endLine);
    pc::cpu().interrupt(kVideoBios, regs);
    if (letter != kHidden) cursorShapeLetter = mode;
    return;
  }
}

void hideCursor() { setCursorShape(kHidden); }

void restoreCursor() { setCursorShape(cursorShapeLetter); }

void biosGotoXY(uint8_t column, uint8_t row) {
  pc::Registers regs;
  regs.setAh(kSetCursorPosition);
  regs.setBh(0);  // display page 0
  regs.setDh(static_cast<uint8_t>(row - 1));
  regs.setDl(static_cast<uint8_t>(column - 1));
  pc::cpu().interrupt(kVideoBios, regs);
}

void initCursorShape() { cursorShapeLetter = 'U'; }

}  // namespace kit
