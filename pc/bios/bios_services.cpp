/*
 * Answers three software interrupts by turning register values into calls on the display and the
 * processor. Handlers work on the caller's register block in place, so results travel back in the
 * registers they change. Cursor, mode and cells are read from the video object at each call, and
 * the idle calls wait through the CPU's halt hook.
 */
#include "pc/bios/bios_services.h"

#include "pc/chips/cpu.h"
#include "pc/chips/video.h"

namespace pc {
namespace {

// Treats the screen as one run of cells: with 80 columns, a start at column 79 of row 0 and CX = 2
// fills index 79, then 80, which is column 0 of row 1. Writing stops at the last cell of the
// screen and the cursor stays where it was.
void writeCharacters(Registers& regs, bool withAttribute) {
  Video& v = video();
  int column = v.cursorColumn(), row = v.cursorRow();
  for (uint16_t i = 0; i < regs.cx; ++i) {
    int index = row * v.columns() + column + i;
    if (index >= v.rows() * v.columns()) break;
    uint8_t attr = withAttribute ? regs.bl() : v.attrAt(index % v.columns(), index / v.columns());
    v.put(index % v.columns(), index / v.columns(), regs.al(), attr);
  }
}

void videoService(Registers& regs) {
  Video& v = video();
  switch (regs.ah()) {
    // Bit 7 of AL asks a BIOS to keep the screen's contents; it is masked off here, so 83h selects
    // mode 3.
    case 0x00: v.setMode(regs.al() & 0x7F); break;
    case 0x01: v.setCursorShape(regs.ch(), regs.cl()); break;
    case 0x02:
      if (regs.bh() == 0 && regs.dl() < v.columns() && regs.dh() < v.rows()) v.setCursor(regs.dl(), regs.dh());
      break;
    case 0x03:
      regs.setDl(static_cast<uint8_t>(v.cursorColumn()));
      regs.setDh(static_cast<uint8_t>(v.cursorRow()));
      regs.setCh(v.cursorStart());
      regs.setCl(v.cursorEnd());
      break;
    case 0x06:
    case 0x07: {
      // Corners are zero-based and inclusive: a bottom of 49 on a 25-row screen becomes 24. A
      // window that starts beyond the clamped corner is ignored.
      int right = regs.dl() < v.columns() ? regs.dl() : v.columns() - 1;
      int bottom = regs.dh() < v.rows() ? regs.dh() : v.rows() - 1;
      if (regs.cl() > right || regs.ch() > bottom) break;
      if (regs.ah() == 0x06)
        v.scrollUp(regs.cl(), regs.ch(), right, bottom, regs.al(), regs.bh());
      else
        v.scrollDown(regs.cl(), regs.ch(), right, bottom, regs.al(), regs.bh());
      break;
    }
    case 0x08:
      regs.setAl(v.charAt(v.cursorColumn(), v.cursorRow()));
      regs.setAh(v.attrAt(v.cursorColumn(), v.cursorRow()));
      break;
    case 0x09: writeCharacters(regs, true); break;
    case 0x0A: writeCharacters(regs, false); break;
    case 0x0F:
      regs.setAl(v.mode());
      regs.setAh(static_cast<uint8_t>(v.columns()));
      regs.setBh(0);
      break;
    case 0x11:  // character generator (EGA, VGA): the 8x8 font gives the tall screen
      if (regs.al() == 0x12 || regs.al() == 0x02) v.setTallFont(true);
      if (regs.al() == 0x14 || regs.al() == 0x04 || regs.al() == 0x11 || regs.al() == 0x01) v.setTallFont(false);
      break;
    case 0x12:  // EGA information: present, 256 KB; a CGA or an MDA leaves the registers
      if (regs.bl() == 0x10 && v.egaOrBetter()) {
        regs.setBh(0);
        regs.setBl(3);
        regs.cx = 0x0009;
      }
      break;
    case 0x1A:  // display combination: only a VGA answers
      if (regs.al() == 0x00 && v.adapter() == Adapter::vga) {
        regs.setAl(0x1A);
        regs.setBl(0x08);
        regs.setBh(0);
      }
      break;
    default: break;
  }
}

void systemService(Registers& regs) {
  if (regs.ax == 0x1000) {
    cpu().halt();
    return;
  }
  // Other functions (among them C0h, the configuration table) are not
  // supported here, as on an AT.
  regs.setAh(0x86);
  regs.flags |= Registers::kCarry;
}

void multiplexService(Registers& regs) {
  if (regs.ax == 0x1680) {
    cpu().halt();
    regs.setAl(0x00);  // the time slice was released
  }
}

}  // namespace

// Must run after Cpu::reset(), which would point these vectors back at the handler that does
// nothing.
void installBiosServices(Cpu& cpu) {
  cpu.setVector(0x10, videoService);
  cpu.setVector(0x15, systemService);
  cpu.setVector(0x2F, multiplexService);
}

}  // namespace pc
