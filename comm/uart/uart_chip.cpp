#include "comm/uart/uart_chip.h"

#include <array>
#include <cstddef>

#include "comm/uart/port_resources.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"

namespace comm {

using namespace pc::uart_reg;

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
  pc::outb(base + kFcr, value);
  FifoControl* control = fifoControlAt(base);
  if (control == nullptr) control = fifoControlAt(0);  // a free entry
  if (control == nullptr) return;
  control->base = base;
  control->value = value;
}

void dropReceiveAndIdentification(uint16_t base) {
  pc::inb(base + kRbr);
  pc::inb(base + kIir);
}

}  // namespace

void dropPendingConditions(uint16_t base) {
  pc::inb(base + kLsr);
  pc::inb(base + kMsr);
  dropReceiveAndIdentification(base);
}

void refreshStatusShadows(PortRecord* port) {
  uint16_t base = port->baseAddress;
  port->lineStatusShadow = pc::inb(base + kLsr);
  port->modemStatusShadow = pc::inb(base + kMsr);
  dropReceiveAndIdentification(base);
}

// The chip at base looks like an 8250-family UART: the bits no such chip
// sets read 0 and the interrupt-enable register holds a written 0.
bool uartPlausible(uint16_t base) {
  uint8_t enable = pc::inb(base + kIer);
  if ((enable & ier::kUnused) != 0) return false;
  if ((pc::inb(base + kIir) & iir::kUnused) != 0) return false;
  if ((pc::inb(base + kMcr) & mcr::kUnused) != 0) return false;
  bool flag = pc::disableInterrupts();
  pc::outb(base + kIer, 0);
  uint8_t readBack = pc::inb(base + kIer);
  pc::outb(base + kIer, enable);
  pc::restoreInterrupts(flag);
  return readBack == 0;
}

void saveUartRegisters(uint16_t base, UartSavedState& state) {
  state.interruptEnable = pc::inb(base + kIer);
  state.modemControl = pc::inb(base + kMcr);
  state.lineControl = pc::inb(base + kLcr);
  bool flag = pc::disableInterrupts();
  pc::outb(base + kLcr, state.lineControl | lcr::kDlab);
  state.divisorLow = pc::inb(base + kDll);
  state.divisorHigh = pc::inb(base + kDlm);
  pc::outb(base + kLcr, state.lineControl);
  pc::restoreInterrupts(flag);
  if (detectUartType(base, false) == k16550A) state.fifoState = pc::inb(base + kIir);
  for (const PortResources& entry : resourceTable()) {
    if (entry.base == base) {
      state.vector = pc::cpu().vector(entry.vector);
      break;
    }
  }
}

void restoreUartRegisters(uint16_t base, const UartSavedState& state) {
  bool flag = pc::disableInterrupts();
  pc::outb(base + kIer, state.interruptEnable);
  pc::outb(base + kMcr, state.modemControl);
  pc::outb(base + kLcr, state.lineControl | lcr::kDlab);
  pc::outb(base + kDll, state.divisorLow);
  pc::outb(base + kDlm, state.divisorHigh);
  pc::outb(base + kLcr, state.lineControl);
  pc::restoreInterrupts(flag);
  if (detectUartType(base, false) == k16550A) {
    if ((state.fifoState & iir::kFifosEnabled) == iir::kFifosEnabled)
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
    pc::outb(base + kFcr, control->value | fcr::kRxReset);
}

}  // namespace uart

using namespace uart;

uint8_t detectUartType(uint16_t base, bool probe) {
  if (probe && !uartPlausible(base)) return uart::kNone;
  uint8_t scratch = pc::inb(base + kScr);
  pc::outb(base + kScr, kScratchTestByte);
  if (pc::inb(base + kScr) != kScratchTestByte) return uart::k8250B;
  pc::outb(base + kScr, scratch);
  uint8_t before = pc::inb(base + kIir);
  writeFifoControl(base, kFifoProbe);
  uint8_t after = pc::inb(base + kIir);
  if ((before & iir::kFifosEnabled) != iir::kFifosEnabled) {
    writeFifoControl(base, fcr::kEnable);
    writeFifoControl(base, fcr::kOff);
  }
  switch (after >> iir::kFifoShift) {
    case 2: return uart::k16550;
    case 3: return uart::k16550A;
    default: return uart::k16450;  // 1 is no known chip's answer: taken as no FIFO
  }
}

bool fifoEnabled(uint16_t base) { return (pc::inb(base + kIir) & iir::kFifosEnabled) == iir::kFifosEnabled; }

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
