#include "comm/uart/uart_chip.h"

#include "comm/uart/port_resources.h"
#include "comm/uart/uart_internal.h"
#include "pc/chips/cpu.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace comm {
namespace uart {
namespace {

constexpr uint8_t kScratchTestByte = 0xF0;
constexpr uint8_t kFifoProbe = 0xC1;
constexpr uint8_t kFifoEnable = 0x01;
constexpr uint8_t kFifoOff = 0x00;
constexpr uint8_t kFifoBits = 0xC0;
constexpr uint8_t kDivisorLatch = 0x80;

}  // namespace

// The chip at base looks like an 8250-family UART: the bits no such chip
// sets read 0 and the interrupt-enable register holds a written 0.
bool uartPlausible(uint16_t base) {
  uint8_t enable = pc::inb(base + reg::kInterruptEnable);
  if ((enable & 0xF0) != 0) return false;
  if ((pc::inb(base + reg::kIdentification) & 0x30) != 0) return false;
  if ((pc::inb(base + reg::kModemControl) & 0xE0) != 0) return false;
  bool flag = pc::disableInterrupts();
  pc::outb(base + reg::kInterruptEnable, 0);
  uint8_t readBack = pc::inb(base + reg::kInterruptEnable);
  pc::outb(base + reg::kInterruptEnable, enable);
  pc::restoreInterrupts(flag);
  return readBack == 0;
}

void waitLineStatus(uint16_t base, uint8_t bit) {
  while ((pc::inb(base + reg::kLineStatus) & bit) == 0) {
  }
}

void saveUartRegisters(uint16_t base, UartSavedState& state) {
  state.interruptEnable = pc::inb(base + reg::kInterruptEnable);
  state.modemControl = pc::inb(base + reg::kModemControl);
  state.lineControl = pc::inb(base + reg::kLineControl);
  bool flag = pc::disableInterrupts();
  pc::outb(base + reg::kLineControl, state.lineControl | kDivisorLatch);
  state.divisorLow = pc::inb(base + reg::kData);
  state.divisorHigh = pc::inb(base + reg::kInterruptEnable);
  pc::outb(base + reg::kLineControl, state.lineControl);
  pc::restoreInterrupts(flag);
  if (detectUartType(base, false) == k16550A) state.fifoState = pc::inb(base + reg::kIdentification);
  for (const PortResources& entry : resourceTable()) {
    if (entry.base == base) {
      state.vector = pc::cpu().vector(entry.vector);
      break;
    }
  }
}

void restoreUartRegisters(uint16_t base, const UartSavedState& state) {
  bool flag = pc::disableInterrupts();
  pc::outb(base + reg::kInterruptEnable, state.interruptEnable);
  pc::outb(base + reg::kModemControl, state.modemControl);
  pc::outb(base + reg::kLineControl, state.lineControl | kDivisorLatch);
  pc::outb(base + reg::kData, state.divisorLow);
  pc::outb(base + reg::kInterruptEnable, state.divisorHigh);
  pc::outb(base + reg::kLineControl, state.lineControl);
  pc::restoreInterrupts(flag);
  if (detectUartType(base, false) == k16550A) {
    if ((state.fifoState & kFifoBits) == kFifoBits)
      setFifo(base, true, 8);
    else
      setFifo(base, false, 0);
  }
  for (const PortResources& entry : resourceTable())
    if (entry.base == base) pc::cpu().setVector(entry.vector, state.vector);
}

}  // namespace uart

using namespace uart;

uint8_t detectUartType(uint16_t base, bool probe) {
  if (probe && !uartPlausible(base)) return uart::kNone;
  uint8_t scratch = pc::inb(base + reg::kScratch);
  pc::outb(base + reg::kScratch, kScratchTestByte);
  if (pc::inb(base + reg::kScratch) != kScratchTestByte) return uart::k8250B;
  pc::outb(base + reg::kScratch, scratch);
  uint8_t before = pc::inb(base + reg::kIdentification);
  pc::outb(base + reg::kIdentification, kFifoProbe);
  uint8_t after = pc::inb(base + reg::kIdentification);
  if ((before & kFifoBits) != kFifoBits) {
    pc::outb(base + reg::kIdentification, kFifoEnable);
    pc::outb(base + reg::kIdentification, kFifoOff);
  }
  switch (after >> 6) {
    case 2: return uart::k16550;
    case 3: return uart::k16550A;
    default: return uart::k16450;  // 1 is no known chip's answer: taken as no FIFO
  }
}

bool fifoEnabled(uint16_t base) { return (pc::inb(base + reg::kIdentification) & kFifoBits) == kFifoBits; }

void setFifo(uint16_t base, bool enable, uint8_t triggerLevel) {
  pc::outb(base + reg::kIdentification, kFifoEnable);
  if (!enable) {
    pc::outb(base + reg::kIdentification, kFifoOff);
    return;
  }
  uint8_t control = triggerLevel < 4 ? 0x01 : triggerLevel < 8 ? 0x41 : triggerLevel < 14 ? 0x81 : 0xC1;
  pc::outb(base + reg::kIdentification, control);
}

}  // namespace comm
