/*
 * Gives the sixteen hardware interrupt vectors default handlers that only send the
 * end-of-interrupt command.
 */
#include "pc/bios/interrupt_ends.h"

#include "pc/chips/cpu.h"
#include "pc/chips/pic.h"

namespace pc {
namespace {
// The end-of-interrupt command to a controller's command port.
constexpr uint16_t kMasterCommand = 0x20;
constexpr uint16_t kSlaveCommand = 0xA0;
constexpr uint8_t kEndOfInterrupt = 0x20;

void endMasterInterrupt(Registers&) { cpu().out(kMasterCommand, kEndOfInterrupt); }
// IRQs 8 to 15 reach the CPU through the master as well, so both controllers must be told.
void endSlaveInterrupt(Registers&) {
  cpu().out(kSlaveCommand, kEndOfInterrupt);
  cpu().out(kMasterCommand, kEndOfInterrupt);
}
}  // namespace

void installInterruptEnds(Cpu& cpu) {
  for (int irq = 0; irq < 16; ++irq)
    cpu.setVector(Pic::vectorOf(irq), irq < 8 ? endMasterInterrupt : endSlaveInterrupt);
}

}  // namespace pc
