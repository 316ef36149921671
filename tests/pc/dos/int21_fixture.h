// The machine's DOS on a scratch directory, called through int 21h with the
// register block, its buffers in the machine's memory.
#pragma once

#include <string>

#include "dos_fixture.h"
#include "pc/chips/cpu.h"
#include "pc/chips/memory.h"
#include "pc/dos/far_memory.h"
#include "pc/dos/int21.h"

class Int21Test : public DosTest {
 protected:
  // A scratch segment for the texts and buffers of the calls, above the
  // arena's blocks (the tests allocate from the bottom).
  static constexpr uint16_t kScratch = 0x9000;

  ~Int21Test() override { pc::setDos(nullptr); }

  void install(pc::Dos::Config config) {
    pc::setDos(std::make_unique<pc::Dos>(std::move(config)));
    pc::installDosServices(pc::cpu());
  }

  pc::Registers call(pc::Registers regs) {
    pc::cpu().vector(0x21)(regs);
    return regs;
  }
  pc::Registers call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
    pc::Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    regs.es = es;
    regs.ds = kScratch;
    return call(regs);
  }
  // A call with a path at DS:DX.
  pc::Registers callWithPath(uint16_t ax, const std::string& path, uint16_t bx = 0, uint16_t cx = 0) {
    pc::dos_detail::pokeText(kScratch, 0, path);
    return call(ax, bx, cx, 0);
  }

  static uint16_t word(uint16_t segment, uint16_t offset) {
    return pc::dos_detail::peekWord(segment, offset);
  }
  static uint8_t byte(uint16_t segment, uint16_t offset) { return pc::dos_detail::peekByte(segment, offset); }
};
