// The AT's two 8259 interrupt controllers: the master at 20h/21h takes
// IRQ 0..7, the slave at A0h/A1h takes IRQ 8..15 and reports to the master
// on its IRQ 2 (the cascade).
//
// A request is latched on the rising edge of a device's interrupt line; a
// line that falls before the CPU takes the request withdraws it (the 8259
// needs the line held until then). A taken request is in service until a
// non-specific EOI (20h written to 20h or A0h) clears the highest-priority
// in-service bit. Priorities are fixed, IRQ 0 highest, with the slave's
// eight in the place of the master's IRQ 2. A request is deliverable when
// it is unmasked (a slave request also needs IRQ 2 unmasked at the master)
// and of higher priority than everything in service at its controllers.
//
// Ports: 21h/A1h read and write the mask; 20h/A0h read the request
// register, or the in-service register after OCW3 0Bh (0Ah selects the
// request register again). The initialisation sequence (ICW1..ICW4) is
// taken and its words are ignored, except that ICW1 unmasks everything and
// clears the requests and the in-service register, as on the chip. The
// vector bases stay 08h and 70h.
#pragma once

#include <cstdint>

namespace pc {

class Pic {
 public:
  // As the BIOS leaves them: everything masked but the cascade (master
  // FBh, slave FFh), nothing requested or in service.
  Pic();

  // The level of the interrupt line of the device on irq (0..15, not 2,
  // which is the cascade). Devices set it after every access, so an
  // unchanged level costs only the comparison.
  void setLine(int irq, bool high) {
    if (high != lineHigh(irq)) changeLine(irq, high);
  }

  static bool decodes(uint16_t port) { return (port & ~1) == 0x20 || (port & ~1) == 0xA0; }
  uint8_t read(uint16_t port) const;
  // Returns the IRQs (bit n: IRQ n) that a mask write unmasked; 0 for
  // every other write.
  uint16_t write(uint16_t port, uint8_t value);

  // Whether the CPU would be interrupted now if its flag allowed it.
  bool hasDeliverable() const {
    refresh();
    return deliverable_ >= 0;
  }
  // Whether hasDeliverable() could be true, without working it out.
  bool mayHaveDeliverable() const { return deliverable_ >= 0; }
  // The CPU takes the deliverable request (INTA): it moves from requested
  // to in service (a slave IRQ puts the master's IRQ 2 in service too).
  // Returns its IRQ.
  int acknowledge();
  // The interrupt vector of an IRQ: 08h..0Fh, then 70h..77h.
  static uint8_t vectorOf(int irq) { return static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8); }

 private:
  struct Controller {
    uint8_t mask = 0xFF;
    uint8_t requests = 0;   // IRR
    uint8_t inService = 0;  // ISR
    uint8_t lines = 0;      // input levels, for edge detection
    bool readInService = false;
    // Initialisation words still expected after ICW1: 2, 3 or 4; 0 when none.
    int nextInitWord = 0;
    bool expectIcw3 = false, expectIcw4 = false;

    // The highest-priority unmasked request above everything in service, or -1.
    int deliverable(uint8_t pending) const;
    void writeCommand(uint8_t value);
    void writeData(uint8_t value);
  };

  bool lineHigh(int irq) const { return ((irq < 8 ? master_ : slave_).lines >> (irq & 7)) & 1; }
  void changeLine(int irq, bool high);
  Controller& controllerOf(uint16_t port) { return port & 0x80 ? slave_ : master_; }
  const Controller& controllerOf(uint16_t port) const { return port & 0x80 ? slave_ : master_; }
  // What is deliverable is worked out when it is asked for: lines change at
  // every UART access, and while the CPU's interrupt flag is clear nobody
  // asks.
  void refresh() const {
    if (deliverable_ == kStale) recompute();
  }
  void recompute() const;
  void markStale() { deliverable_ = kStale; }

  // What deliverable_ holds while it is to be worked out again: no IRQ, and
  // above -1, so that mayHaveDeliverable() needs one comparison.
  static constexpr int kStale = 16;

  Controller master_, slave_;
  mutable int slaveRequest_ = -1;  // the slave's deliverable IRQ (0..7), which drives master IRQ 2
  mutable int deliverable_ = -1;   // the deliverable IRQ, -1 when none, or kStale
};

// The machine's controllers, in static storage so that the board's hot path
// reaches it at a fixed address; power-on resets it.
namespace detail {
extern Pic picInstance;
}
inline Pic& pic() { return detail::picInstance; }

}  // namespace pc
