#include "pc/ports.h"

#include "pc/com_ports.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/machine_internal.h"
#include "pc/pic.h"
#include "pc/uart.h"

namespace pc {

// The access happens after the delivery point, and what it raised is taken
// right after it, as the PC takes an interrupt after the instruction.
uint8_t inb(uint16_t port) {
  deliver();
  uint8_t value = 0xFF;
  uint8_t offset = 0;
  if (Pic::decodes(port)) {
    value = pic().read(port);
  } else if (Uart* uart = comPorts().find(port, offset)) {
    value = uart->read(offset);
    comPorts().updateLines(pic());
  }
  cpu().takeHardwareInterrupts(pic());
  return value;
}

void outb(uint16_t port, uint8_t value) {
  deliver();
  uint8_t offset = 0;
  if (Pic::decodes(port)) {
    pic().write(port, value);
  } else if (Uart* uart = comPorts().find(port, offset)) {
    uart->write(offset, value);
    comPorts().updateLines(pic());
  }
  cpu().takeHardwareInterrupts(pic());
}

}  // namespace pc
