// The processor as the kit sees it: the interrupt flag, the 256 interrupt
// vectors and software interrupts called with a register block. What it
// does on the board (in and out on the I/O bus, halting until an interrupt,
// the board's delivery points) goes through the hooks the board sets at
// power-on, so that the parts below the board reach it only through the CPU.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/chips/attention_gate.h"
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

// A real-mode address: segment and offset.
struct FarAddress {
  uint16_t segment = 0, offset = 0;
  bool operator==(const FarAddress&) const = default;
};

// What the board does for the CPU. The board's own hot path (its port
// accesses) calls the board directly; these serve the parts below it.
struct CpuHooks {
  // A delivery point: the board takes in the host's input and runs the
  // deliverable interrupts.
  void (*deliver)() = nullptr;
  // hlt: waits for an interrupt or the next clock tick (the idle call).
  void (*halt)() = nullptr;
  // Waits the given local time, taking in input meanwhile.
  void (*waitLocal)(int64_t micros) = nullptr;
  // in and out on the I/O bus.
  uint8_t (*in)(uint16_t port) = nullptr;
  void (*out)(uint16_t port, uint8_t value) = nullptr;
  // The keyboard test's delivery point, and its report that nothing was
  // waiting: tests repeated with no other machine call between (a tight
  // poll) take the time they took on the PC.
  void (*keyboardTest)() = nullptr;
  void (*keyboardFoundNothing)() = nullptr;
  // The program wrote to the local screen: work between two keyboard tests.
  void (*screenOutput)() = nullptr;
  // The word the board's short way to its ports tests (pc/io/fast_path.h):
  // while it says a delivery point has nothing to do, a software interrupt
  // only counts its own. nullptr: every one is made in full.
  AttentionGate* gate = nullptr;
};

class Cpu {
 public:
  void setHooks(const CpuHooks& hooks) {
    hooks_ = hooks;
    gate_ = hooks.gate != nullptr ? hooks.gate : &alwaysClosed_;
  }
  void deliver() const { hooks_.deliver(); }
  void halt() const { hooks_.halt(); }
  void waitLocal(int64_t micros) const { hooks_.waitLocal(micros); }
  uint8_t in(uint16_t port) const { return hooks_.in(port); }
  void out(uint16_t port, uint8_t value) const { hooks_.out(port, value); }
  void keyboardTest() const { hooks_.keyboardTest(); }
  void keyboardFoundNothing() const { hooks_.keyboardFoundNothing(); }
  void screenOutput() const { hooks_.screenOutput(); }

  // The interrupt flag: hardware interrupts are taken at delivery points
  // only while it is set; a handler runs with it clear.
  bool interruptFlag() const { return interruptFlag_; }
  void setInterruptFlag(bool on) { interruptFlag_ = on; }

  // Every vector points at a handler that does nothing; the BIOS then
  // installs its own (bios/).
  void reset();
  InterruptHandler vector(uint8_t n) const { return vectors_[n]; }
  void setVector(uint8_t n, InterruptHandler handler) { vectors_[n] = handler; }
  // Software interrupt n with the given registers (a delivery point), in
  // line: a resident driver is called several times per byte, and most of
  // its delivery points have nothing to do.
  void interrupt(uint8_t n, Registers& regs) {
    if (!gate_->passOpen()) [[unlikely]]
      deliver();
    vectors_[n](regs);
  }

  // Code resident in the machine's memory: a driver places its entry at a
  // far address, where a program calls it far (as an XMS driver's entry is
  // called) and where a vector pointing at it points (as a program finds an
  // EMS driver through the segment of its vector). A place in memory holds
  // one entry, whatever segment and offset name it; placing another there
  // replaces it.
  void placeEntry(FarAddress at, InterruptHandler entry);
  // A far call with the given registers (a delivery point): false, with the
  // registers untouched, when no entry is placed at the address.
  bool callFar(FarAddress at, Registers& regs);
  // Where vector n points: the place of its handler, 0:0 for a handler that
  // has no place in the machine's memory (the BIOS's services, the hooks of
  // the program).
  FarAddress vectorAddress(uint8_t n) const;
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

  struct PlacedEntry {
    FarAddress at;
    InterruptHandler entry;
  };

  CpuHooks hooks_;
  // Static: a copied Cpu must not point into the one it was copied from.
  static inline AttentionGate alwaysClosed_{AttentionGate::kClosed};
  AttentionGate* gate_ = &alwaysClosed_;
  InterruptHandler vectors_[256] = {};
  // A few entries, one per resident driver: searched in order.
  std::vector<PlacedEntry> placed_;
  bool interruptFlag_ = true;
  uint32_t served_ = 0;
};

// The machine's processor, in static storage so that the board's hot path
// reaches it at a fixed address; power-on resets it.
namespace detail {
extern Cpu cpuInstance;
}
inline Cpu& cpu() { return detail::cpuInstance; }

}  // namespace pc
