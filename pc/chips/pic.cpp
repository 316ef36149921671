/*
 * Keeps the registers of both controllers and works out from them which IRQ the CPU would take
 * next. Line changes, port writes and acknowledgements alter the registers and mark the cached
 * result stale. The next query that refreshes it recomputes the slave first, since its result
 * feeds the master's IRQ 2.
 */
#include "pc/chips/pic.h"

#include <bit>

namespace pc {
namespace {
constexpr uint8_t kCascade = 0x04;  // master IRQ 2
}  // namespace

Pic::Pic() {
  master_.mask = static_cast<uint8_t>(~kCascade);
  slave_.mask = 0xFF;
}

// The lowest set bit has the highest priority, so pending 18h with 08h in service gives -1: IRQ 3
// does not outrank itself.
int Pic::Controller::deliverable(uint8_t pending) const {
  uint8_t candidates = pending & ~mask;
  if (candidates == 0) return -1;
  int irq = std::countr_zero(candidates);
  if (inService != 0 && irq >= std::countr_zero(inService)) return -1;
  return irq;
}

void Pic::Controller::writeCommand(uint8_t value) {
  if (value & 0x10) {  // ICW1: start of initialisation
    // The line levels are kept, so a line still high must fall and rise before it requests again.
    mask = 0;
    requests = 0;
    inService = 0;
    readInService = false;
    expectIcw3 = !(value & 0x02);  // cascade mode
    expectIcw4 = value & 0x01;
    nextInitWord = 2;
  } else if (value & 0x08) {  // OCW3: register read selection
    if (value & 0x02) readInService = value & 0x01;
  } else if ((value & 0xE0) == 0x20 && inService != 0) {  // OCW2: non-specific EOI
    // Clears the lowest set bit: 14h & 13h leaves 10h.
    inService &= static_cast<uint8_t>(inService - 1);
  }
}

void Pic::Controller::writeData(uint8_t value) {
  switch (nextInitWord) {
    case 2: nextInitWord = expectIcw3 ? 3 : expectIcw4 ? 4 : 0; break;
    case 3: nextInitWord = expectIcw4 ? 4 : 0; break;
    case 4: nextInitWord = 0; break;
    default: mask = value; break;
  }
}

void Pic::changeLine(int irq, bool high) {
  if (irq == 2 || irq < 0 || irq > 15) return;
  Controller& controller = irq < 8 ? master_ : slave_;
  auto bit = static_cast<uint8_t>(1 << (irq & 7));
  uint8_t requests = controller.requests;
  if (high) {
    controller.lines |= bit;
    controller.requests |= bit;
  } else {
    controller.lines &= static_cast<uint8_t>(~bit);
    controller.requests &= static_cast<uint8_t>(~bit);
  }
  // A line that falls after its request was taken changes nothing else.
  if (controller.requests != requests) markStale();
}

uint8_t Pic::read(uint16_t port) const {
  const Controller& controller = controllerOf(port);
  if (port & 1) return controller.mask;
  if (controller.readInService) return controller.inService;
  refresh();
  bool cascadeRequest = &controller == &master_ && slaveRequest_ >= 0;
  return controller.requests | (cascadeRequest ? kCascade : 0);
}

uint16_t Pic::write(uint16_t port, uint8_t value) {
  Controller& controller = controllerOf(port);
  markStale();
  if (!(port & 1)) {
    controller.writeCommand(value);
    return 0;
  }
  // Taken before writeData, which moves nextInitWord on; the last initialisation word would
  // otherwise pass for a mask write.
  const bool maskWrite = controller.nextInitWord == 0;
  const uint8_t masked = controller.mask;
  controller.writeData(value);
  if (!maskWrite) return 0;
  // A mask going from FBh to EBh gives 10h, IRQ 4.
  const auto unmasked = static_cast<uint8_t>(masked & ~controller.mask);
  return static_cast<uint16_t>(&controller == &slave_ ? unmasked << 8 : unmasked);
}

int Pic::acknowledge() {
  refresh();
  int irq = deliverable_;
  if (irq < 0) return -1;
  Controller& controller = irq < 8 ? master_ : slave_;
  auto bit = static_cast<uint8_t>(1 << (irq & 7));
  controller.requests &= static_cast<uint8_t>(~bit);
  controller.inService |= bit;
  // A slave IRQ thus needs an EOI at each controller.
  if (irq >= 8) master_.inService |= kCascade;
  markStale();
  return irq;
}

void Pic::recompute() const {
  slaveRequest_ = slave_.deliverable(slave_.requests);
  int irq = master_.deliverable(master_.requests | (slaveRequest_ >= 0 ? kCascade : 0));
  // Bit 2 comes only from the cascade, as changeLine refuses IRQ 2; a slave request of 5 becomes
  // IRQ 13.
  deliverable_ = irq == 2 ? 8 + slaveRequest_ : irq;
}

Pic detail::picInstance;

}  // namespace pc
