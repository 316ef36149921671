#include "pc/ports.h"

#include "pc/com_ports.h"
#include "pc/cpu.h"
#include "pc/machine_internal.h"
#include "pc/pic.h"

namespace pc {

// The access happens after the delivery point, and what it raised is taken
// right after it, as the PC takes an interrupt after the instruction.
uint8_t inb(uint16_t port) {
  PortBus& bus = deliverForAccess();
  uint8_t value = 0xFF;
  if (Pic::decodes(port))
    value = bus.pic.read(port);
  else
    bus.com.read(port, bus.pic, value);
  bus.cpu.takeHardwareInterrupts(bus.pic);
  return value;
}

void outb(uint16_t port, uint8_t value) {
  PortBus& bus = deliverForAccess();
  if (Pic::decodes(port))
    bus.pic.write(port, value);
  else
    bus.com.write(port, value, bus.pic);
  bus.cpu.takeHardwareInterrupts(bus.pic);
}

}  // namespace pc
