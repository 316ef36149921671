// The processor as the kit sees it: the interrupt flag, the 256 interrupt
// vectors and software interrupts called with a register block.
#pragma once

#include <cstdint>

#include "pc/chips/pic.h"

namespace pc {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0, flags = 0;

  static constexpr uint16_t kCarry = 0x0001;
  static constexpr uint16_t kZero = 0x0040;

  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void setCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void setCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void setDh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  void setDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
  bool carry() const { return flags & kCarry; }
};

// An interrupt handler: for software interrupts it works on the caller's
// registers; a hardware interrupt's handler gets a scratch block.
using InterruptHandler = void (*)(Registers& regs);

class Cpu {
 public:
  // The interrupt flag: hardware interrupts are taken at delivery points
  // only while it is set; a handler runs with it clear.
  bool interruptFlag() const { return interruptFlag_; }
  void setInterruptFlag(bool on) { interruptFlag_ = on; }

  // Vectors point at the machine's own services (BIOS, DOS, idle calls);
  // the hardware interrupts' vectors (08h..0Fh, 70h..77h) end the
  // interrupt at the controllers, as the BIOS's handlers of unexpected
  // interrupts do; the rest do nothing.
  void reset();
  InterruptHandler vector(uint8_t n) const { return vectors_[n]; }
  void setVector(uint8_t n, InterruptHandler handler) { vectors_[n] = handler; }
  // Software interrupt n with the given registers (a delivery point).
  void interrupt(uint8_t n, Registers& regs);
  // While the flag is set and the controllers have a deliverable request:
  // takes it and runs its vector's handler with the flag clear, then sets
  // the flag again (as iret does). Every machine call ends here, so the
  // usual case, nothing to take, costs only the test.
  void takeHardwareInterrupts(Pic& pic) {
    if (interruptFlag_ && pic.hasDeliverable()) runHardwareInterrupts(pic);
  }
  // Hardware interrupts served so far (wrapping).
  uint32_t servedInterrupts() const { return served_; }

 private:
  void runHardwareInterrupts(Pic& pic);

  InterruptHandler vectors_[256] = {};
  bool interruptFlag_ = true;
  uint32_t served_ = 0;
};

// cli: clears the interrupt flag and returns what it was.
bool disableInterrupts();
// Puts the interrupt flag back as disableInterrupts() returned it; setting
// it takes the hardware interrupts that were held meanwhile.
void restoreInterrupts(bool previous);

}  // namespace pc
