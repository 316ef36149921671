#include "comm/uart/uart_chip.h"

#include <array>
#include <cstddef>

#include "comm/hardware.h"
#include "comm/uart/port_resources.h"
#include "pc/chips/cpu.h"
#include "pc/io/io.h"

namespace comm {

using namespace hw;

namespace uart {
namespace {

constexpr uint8_t kScratchTestByte = 0xF0;
// Switches a FIFO on, if the chip has one, so that the identification
// register shows what kind it is.
constexpr uint8_t kFifoProbe = fcr::kEnable | fcr::kTrigger14;
// The trigger level put back when the saved state had the FIFO on.
constexpr uint8_t kRestoredTrigger = 8;

// The FIFO control register cannot be read back: the value last written
// at each chip's address, so that a FIFO reset can keep the trigger level.
struct FifoControl {
  uint16_t base = 0;
  uint8_t value = fcr::kOff;
};
constexpr std::size_t kChipsKept = 16;
std::array<FifoControl, kChipsKept> fifoControls{};

FifoControl* fifoControlAt(uint16_t base) {
  for (FifoControl& control : fifoControls)
    if (control.base == base) return &control;
  return nullptr;
}

void writeFifoControl(uint16_t base, uint8_t value) {
  pc::outb(base + reg::kIdentification, value);
  FifoControl* control = fifoControlAt(base);
  if (control == nullptr) control = fifoControlAt(0);  // a free entry
  if (control == nullptr) return;
  control->base = base;
  control->value = value;
}

void dropReceiveAndIdentification(uint16_t base) {
  pc::inb(base + reg::kData);
  pc::inb(base + reg::kIdentification);
}

}  // namespace

void dropPendingConditions(uint16_t base) {
  pc::inb(base + reg::kLineStatus);
  pc::inb(base + reg::kModemStatus);
  dropReceiveAndIdentification(base);
}

void refreshStatusShadows(PortRecord* port) {
  uint16_t base = port->baseAddress;
  port->lineStatusShadow = pc::inb(base + reg::kLineStatus);
  port->modemStatusShadow = pc::inb(base + reg::kModemStatus);
  dropReceiveAndIdentification(base);
}

// The chip at base looks like an 8250-family UART: the bits no such chip
// sets read 0 and the interrupt-enable register holds a written 0.
bool uartPlausible(uint16_t base) {
  uint8_t enable = pc::inb(base + reg::kInterruptEnable);
  if ((enable & ier::kUnused) != 0) return false;
  if ((pc::inb(base + reg::kIdentification) & iir::kUnused) != 0) return false;
  if ((pc::inb(base + reg::kModemControl) & mcr::kUnused) != 0) return false;
  bool flag = pc::disableInterrupts();
  pc::outb(base + reg::kInterruptEnable, 0);
  uint8_t readBack = pc::inb(base + reg::kInterruptEnable);
  pc::outb(base + reg::kInterruptEnable, enable);
  pc::restoreInterrupts(flag);
  return readBack == 0;
}

void saveUartRegisters(uint16_t base, UartSavedState& state) {
  state.interruptEnable = pc::inb(base + reg::kInterruptEnable);
  state.modemControl = pc::inb(base + reg::kModemControl);
  state.lineControl = pc::inb(base + reg::kLineControl);
  bool flag = pc::disableInterrupts();
  pc::outb(base + reg::kLineControl, state.lineControl | lcr::kDivisorLatch);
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
  pc::outb(base + reg::kLineControl, state.lineControl | lcr::kDivisorLatch);
  pc::outb(base + reg::kData, state.divisorLow);
  pc::outb(base + reg::kInterruptEnable, state.divisorHigh);
  pc::outb(base + reg::kLineControl, state.lineControl);
  pc::restoreInterrupts(flag);
  if (detectUartType(base, false) == k16550A) {
    if ((state.fifoState & iir::kFifoBits) == iir::kFifoBits)
      setFifo(base, true, kRestoredTrigger);
    else
      setFifo(base, false, 0);
  }
  for (const PortResources& entry : resourceTable())
    if (entry.base == base) pc::cpu().setVector(entry.vector, state.vector);
}

void resetReceiveFifo(uint16_t base) {
  const FifoControl* control = fifoControlAt(base);
  if (control != nullptr && (control->value & fcr::kEnable))
    pc::outb(base + reg::kIdentification, control->value | fcr::kResetReceive);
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
  writeFifoControl(base, kFifoProbe);
  uint8_t after = pc::inb(base + reg::kIdentification);
  if ((before & iir::kFifoBits) != iir::kFifoBits) {
    writeFifoControl(base, fcr::kEnable);
    writeFifoControl(base, fcr::kOff);
  }
  switch (after >> 6) {
    case 2: return uart::k16550;
    case 3: return uart::k16550A;
    default: return uart::k16450;  // 1 is no known chip's answer: taken as no FIFO
  }
}

bool fifoEnabled(uint16_t base) {
  return (pc::inb(base + reg::kIdentification) & iir::kFifoBits) == iir::kFifoBits;
}

void setFifo(uint16_t base, bool enable, uint8_t triggerLevel) {
  writeFifoControl(base, fcr::kEnable);
  if (!enable) {
    writeFifoControl(base, fcr::kOff);
    return;
  }
  uint8_t trigger = triggerLevel < 4    ? fcr::kTrigger1
                    : triggerLevel < 8  ? fcr::kTrigger4
                    : triggerLevel < 14 ? fcr::kTrigger8
                                        : fcr::kTrigger14;
  writeFifoControl(base, fcr::kEnable | trigger);
}

}  // namespace comm
