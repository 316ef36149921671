// The UART layer's set-up side: address tables and the PS/2 rule, chip
// detection and FIFO control, opening and closing ports, line settings,
// modem-control lines, break, and the port's interrupt at the controllers.
#include "comm/uart/uart_layer.h"

#include <array>
#include <new>

#include "comm/comm_status.h"
#include "comm/uart/uart_internal.h"
#include "pc/chips/cpu.h"
#include "pc/chips/memory.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/runtime/runtime.h"

namespace comm {
namespace {

using namespace uart;

struct PortResources {
  uint16_t base;
  uint8_t irq;
  uint8_t vector;
};

constexpr std::array<PortResources, 8> kDefaultResources{{
    {0x3F8, 4, 0x0C},
    {0x2F8, 3, 0x0B},
    {0x3E8, 4, 0x0C},
    {0x2E8, 3, 0x0B},
    {0x4220, 3, 0x0B},
    {0x4228, 3, 0x0B},
    {0x5220, 3, 0x0B},
    {0x5228, 3, 0x0B},
}};
// COM3 and COM4 on a PS/2 and on an AT.
constexpr std::array<PortResources, 2> kPs2Resources{{{0x3220, 3, 0x0B}, {0x3228, 3, 0x0B}}};
constexpr std::array<PortResources, 2> kAtResources{{{0x3E8, 4, 0x0C}, {0x2E8, 3, 0x0B}}};

constexpr uint8_t kPs2ModeAlways = 0;
constexpr uint8_t kPs2ModeNever = 1;
constexpr uint8_t kPs2ModeDetect = 2;
constexpr uint8_t kPs2ModeFixed = 3;

constexpr uint8_t kScratchTestByte = 0xF0;
constexpr uint8_t kFifoProbe = 0xC1;
constexpr uint8_t kFifoEnable = 0x01;
constexpr uint8_t kFifoOff = 0x00;
constexpr uint8_t kFifoBits = 0xC0;
constexpr uint8_t kDivisorLatch = 0x80;
constexpr uint8_t kBreakBit = 0x40;
constexpr int32_t kDivisorBase = 115200;
constexpr int kTransmitterEmptyPolls = 30000;

constexpr uint16_t kPicMaster = 0x21;
constexpr uint16_t kPicSlave = 0xA1;
constexpr uint8_t kCascadeBit = 0x04;

std::array<PortResources, 8> resources = kDefaultResources;
uint8_t ps2Mode = kPs2ModeDetect;
std::array<bool, kInterruptEntries + 1> entryInUse{};  // entries 1..8
pc::ExitProcedure previousExitProcedure = nullptr;

uint8_t lineControlBits(uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  static constexpr uint8_t kParityBits[] = {0x00, 0x08, 0x18, 0x28, 0x38};
  return static_cast<uint8_t>(kParityBits[parity] | (dataBits - 5) | (stopBits == 2 ? 0x04 : 0x00));
}

bool validFraming(uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  return parity <= 4 && dataBits >= 5 && dataBits <= 8 && (stopBits == 1 || stopBits == 2);
}

void dropReceiveAndIdentification(uint16_t base) {
  pc::inb(base + reg::kData);
  pc::inb(base + reg::kIdentification);
}

// Reads and drops the line status, modem status, receive and identification
// registers, so that no condition from before stays pending.
void dropPendingConditions(uint16_t base) {
  pc::inb(base + reg::kLineStatus);
  pc::inb(base + reg::kModemStatus);
  dropReceiveAndIdentification(base);
}

// The same, keeping the line and modem status in the shadows.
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

// Writes the COM3/COM4 addresses that ps2PortMode selects into the tables.
void applyPs2Rule(uint8_t portNumber) {
  bool ps2;
  switch (ps2Mode) {
    case kPs2ModeAlways: ps2 = true; break;
    case kPs2ModeNever: ps2 = false; break;
    case kPs2ModeDetect: ps2 = isPs2Machine(); break;
    default: return;
  }
  resources[portNumber] = ps2 ? kPs2Resources[portNumber - 2] : kAtResources[portNumber - 2];
}

// The IRQ's mask port and bit at its interrupt controller.
struct IrqMask {
  uint16_t port;
  uint8_t bit;
};
IrqMask irqMask(uint8_t irq) {
  if (irq < 8) return {kPicMaster, static_cast<uint8_t>(1u << irq)};
  return {kPicSlave, static_cast<uint8_t>(1u << (irq - 8))};
}
constexpr uint8_t kHighestIrq = 15;

void releasePort(PortRecord*& port) {
  void* input = port->input.storage;
  void* output = port->output.storage;
  freeBlock(input, port->inSize);
  freeBlock(output, port->outSize);
  void* record = port;
  port->~PortRecord();
  freeBlock(record, sizeof(PortRecord));
  port = nullptr;
}

// Allocates the record and both rings; status 8 and nothing kept on failure.
PortRecord* allocatePort(uint16_t inSize, uint16_t outSize) {
  void* record = nullptr;
  if (!allocBlock(record, sizeof(PortRecord))) {
    setCommStatus(status::kNoMemory);
    return nullptr;
  }
  PortRecord* port = new (record) PortRecord{};
  port->inSize = inSize;
  port->outSize = outSize;
  void* input = nullptr;
  void* output = nullptr;
  bool ok = allocBlock(input, inSize) && allocBlock(output, outSize);
  port->input.storage = static_cast<uint8_t*>(input);
  port->output.storage = static_cast<uint8_t*>(output);
  if (!ok) {
    setCommStatus(status::kNoMemory);
    releasePort(port);
    return nullptr;
  }
  port->input.end = inSize;
  port->output.end = outSize;
  return port;
}

// The lowest interrupt entry whose slot is empty; 0 when all are taken.
uint8_t freeEntry() {
  for (uint8_t k = 1; k <= kInterruptEntries; ++k)
    if (!entryInUse[k] && portSlots()[k] == nullptr) return k;
  return 0;
}

void claimEntry(PortRecord* port, uint8_t k) {
  entryInUse[k] = true;
  port->slotNumber = k;
  port->isrEntry = k;
  portSlots()[k] = port;
}

void releaseEntry(PortRecord* port) {
  entryInUse[port->isrEntry] = false;
  portSlots()[port->slotNumber] = nullptr;
}

bool openPort(PortRecord*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize);
void closePort(PortRecord*& port);
bool setLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
void getLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware);
void getModemControl(PortRecord* port, bool& dtr, bool& rts);
void activate(PortRecord* port, bool hookVector);
void deactivate(PortRecord* port, bool restoreVector);

bool openPortConfigured(PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity, uint8_t dataBits,
                        uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
  if (!openPort(port, portNumber, inSize, outSize)) return false;
  if (!setLine(port, baud, parity, dataBits, stopBits)) {
    deactivate(port, true);
    releaseEntry(port);
    releasePort(port);
    return false;
  }
  port->options = static_cast<uint16_t>((options & ~option::kSecondController) |
                                        (port->options & option::kSecondController));
  bool raise = (options & option::kRaiseLinesOnOpen) != 0;
  uart::setModemControl(port, raise, raise);
  return true;
}

bool openPort(PortRecord*& port, uint8_t portNumber, uint16_t inSize, uint16_t outSize) {
  setCommStatus(status::kSuccess);
  port = nullptr;
  if (!inRange(inSize, 10, 65521) || !inRange(outSize, 10, 65521)) {
    setCommStatus(status::kRingSize);
    return false;
  }
  if (portNumber >= resources.size()) {
    setCommStatus(status::kNoUart);
    return false;
  }
  PortRecord* record = allocatePort(inSize, outSize);
  if (record == nullptr) return false;
  if (portNumber == 2 || portNumber == 3) applyPs2Rule(portNumber);
  record->baseAddress = resources[portNumber].base;
  record->interruptVector = resources[portNumber].vector;
  record->portNumber = portNumber;
  uint16_t base = record->baseAddress;
  if (!uartPlausible(base)) {
    setCommStatus(status::kNoUart);
    releasePort(record);
    return false;
  }
  saveUartRegisters(base, record->savedState);
  uint8_t entry = freeEntry();
  if (entry == 0) {
    setCommStatus(status::kNoFreeSlot);
    releasePort(record);
    return false;
  }
  claimEntry(record, entry);
  // The record starts with no flow control, empty rings, the default
  // options and an idle transmitter.
  record->closeProc = closePort;
  record->plain8250 = detectUartType(base, false) == uart::k8250B;
  getLine(record, record->baud, record->parity, record->dataBits, record->stopBits, true);
  record->lineControlShadow = 0;
  bool dtr, rts;
  getModemControl(record, dtr, rts);
  record->irq = resources[portNumber].irq;
  deactivate(record, false);
  activate(record, true);
  port = record;
  return true;
}

void closePort(PortRecord*& port) {
  if (port == nullptr) return;
  PortRecord* record = port;
  uint16_t base = record->baseAddress;
  deactivate(record, false);
  if (record->options & option::kRestoreOnClose) {
    restoreUartRegisters(base, record->savedState);
  } else {
    pc::cpu().setVector(record->interruptVector, record->savedState.vector);
    record->modemControlShadow &= static_cast<uint8_t>(~kModemControlOut2);
    pc::outb(base + reg::kModemControl, record->modemControlShadow);
  }
  if (record->options & option::kDropLinesOnClose) pc::outb(base + reg::kModemControl, 0);
  dropPendingConditions(base);
  releaseEntry(record);
  port = nullptr;
  releasePort(record);
}

bool setLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  setCommStatus(status::kSuccess);
  if (baud != 0 && (baud < 10 || baud > kDivisorBase)) {
    reportError(port, status::kBaudRange);
    return false;
  }
  if (!validFraming(parity, dataBits, stopBits)) {
    reportError(port, status::kInvalidArgument);
    return false;
  }
  uint16_t base = port->baseAddress;
  if (baud != 0) {
    uint16_t divisor = static_cast<uint16_t>(kDivisorBase / baud);
    bool flag = pc::disableInterrupts();
    pc::outb(base + reg::kLineControl, kDivisorLatch);
    pc::outb(base + reg::kData, static_cast<uint8_t>(divisor & 0xFF));
    pc::outb(base + reg::kInterruptEnable, static_cast<uint8_t>(divisor >> 8));
    pc::outb(base + reg::kLineControl, port->lineControlShadow);
    pc::restoreInterrupts(flag);
    port->baud = baud;
  }
  port->lineControlShadow = lineControlBits(parity, dataBits, stopBits);
  pc::outb(base + reg::kLineControl, port->lineControlShadow);
  port->parity = parity;
  port->dataBits = dataBits;
  port->stopBits = stopBits;
  if (baud != 0) refreshStatusShadows(port);
  return true;
}

void getLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware) {
  setCommStatus(status::kSuccess);
  if (fromHardware) {
    uint16_t base = port->baseAddress;
    bool flag = pc::disableInterrupts();
    for (int i = 0; i < kTransmitterEmptyPolls; ++i)
      if (pc::inb(base + reg::kLineStatus) & kLineStatusTransmitterEmpty) break;
    uint8_t lineControl = pc::inb(base + reg::kLineControl);
    pc::outb(base + reg::kLineControl, lineControl | kDivisorLatch);
    uint16_t divisor =
        static_cast<uint16_t>(pc::inb(base + reg::kData) | (pc::inb(base + reg::kInterruptEnable) << 8));
    pc::outb(base + reg::kLineControl, lineControl);
    pc::restoreInterrupts(flag);
    port->baud = divisor == 0 ? kDivisorBase : kDivisorBase / divisor;
    port->dataBits = static_cast<uint8_t>((lineControl & 3) + 5);
    port->stopBits = (lineControl & 0x04) ? 2 : 1;
    switch ((lineControl >> 3) & 7) {
      case 1: port->parity = 1; break;
      case 3: port->parity = 2; break;
      case 5: port->parity = 3; break;
      case 7: port->parity = 4; break;
      default: port->parity = 0; break;
    }
  }
  baud = port->baud;
  parity = port->parity;
  dataBits = port->dataBits;
  stopBits = port->stopBits;
}

void getModemControl(PortRecord* port, bool& dtr, bool& rts) {
  setCommStatus(status::kSuccess);
  port->modemControlShadow = pc::inb(port->baseAddress + reg::kModemControl);
  dtr = (port->modemControlShadow & 0x01) != 0;
  rts = (port->modemControlShadow & 0x02) != 0;
}

void sendBreak(PortRecord* port) {
  setCommStatus(status::kSuccess);
  uint16_t base = port->baseAddress;
  uint8_t lineControl = pc::inb(base + reg::kLineControl);
  bool flag = pc::disableInterrupts();
  waitLineStatus(base, kLineStatusHoldingEmpty);
  pc::outb(base + reg::kData, 0);
  waitLineStatus(base, kLineStatusHoldingEmpty);
  pc::outb(base + reg::kLineControl, lineControl | kBreakBit);
  waitLineStatus(base, kLineStatusTransmitterEmpty);
  pc::outb(base + reg::kLineControl, lineControl);
  pc::restoreInterrupts(flag);
}

// Enables the port's interrupts at the chip and its controller.
void activate(PortRecord* port, bool hookVector) {
  uint16_t base = port->baseAddress;
  bool flag = pc::disableInterrupts();
  port->interruptEnable = kEnableIdle;
  pc::outb(base + reg::kInterruptEnable, 0);
  pc::outb(base + reg::kInterruptEnable, kEnableIdle);
  refreshStatusShadows(port);
  port->irq = resources[port->portNumber].irq;
  bool controllable = port->irq <= kHighestIrq;
  if (controllable) {
    if (port->irq < 8)
      port->options &= static_cast<uint16_t>(~option::kSecondController);
    else
      port->options |= option::kSecondController;
  }
  if (hookVector) pc::cpu().setVector(port->interruptVector, interruptEntry(port->isrEntry));
  if (controllable) {
    IrqMask mask = irqMask(port->irq);
    pc::outb(mask.port, pc::inb(mask.port) & static_cast<uint8_t>(~mask.bit));
    if (port->irq >= 8) pc::outb(kPicMaster, pc::inb(kPicMaster) & static_cast<uint8_t>(~kCascadeBit));
  }
  port->modemControlShadow = pc::inb(base + reg::kModemControl) | kModemControlOut2;
  pc::outb(base + reg::kModemControl, port->modemControlShadow);
  port->txIdle = true;
  port->txInterruptArmed = false;
  pc::restoreInterrupts(flag);
}

// Disables the port's interrupts at the chip and its controller.
void deactivate(PortRecord* port, bool restoreVector) {
  uint16_t base = port->baseAddress;
  bool flag = pc::disableInterrupts();
  port->modemControlShadow &= static_cast<uint8_t>(~kModemControlOut2);
  pc::outb(base + reg::kModemControl, port->modemControlShadow);
  pc::outb(base + reg::kInterruptEnable, 0);
  dropPendingConditions(base);
  if (port->irq <= kHighestIrq) {
    IrqMask mask = irqMask(port->irq);
    pc::outb(mask.port, pc::inb(mask.port) | mask.bit);
  }
  if (restoreVector) pc::cpu().setVector(port->interruptVector, port->savedState.vector);
  pc::restoreInterrupts(flag);
}

void activatePort(PortRecord* port, bool hookVector) {
  setCommStatus(status::kSuccess);
  activate(port, hookVector);
}

void deactivatePort(PortRecord* port, bool restoreVector) {
  setCommStatus(status::kSuccess);
  deactivate(port, restoreVector);
}

void savePortState(PortRecord* port, UartSavedState& state) {
  setCommStatus(status::kSuccess);
  saveUartRegisters(port->baseAddress, state);
}

void restorePortState(PortRecord* port, const UartSavedState& state) {
  setCommStatus(status::kSuccess);
  restoreUartRegisters(port->baseAddress, state);
  refreshStatusShadows(port);
}

uint8_t lineStatus(PortRecord* port) {
  setCommStatus(status::kSuccess);
  port->lineStatusShadow = pc::inb(port->baseAddress + reg::kLineStatus);
  return port->lineStatusShadow;
}

uint8_t modemStatus(PortRecord* port) {
  setCommStatus(status::kSuccess);
  return port->modemStatusShadow;
}

void setPortResources(uint8_t portNumber, uint16_t baseAddress, uint8_t irq, uint8_t vector) {
  setCommStatus(status::kSuccess);
  if (portNumber >= resources.size()) return;
  PortResources& entry = resources[portNumber];
  if (baseAddress != 0) entry.base = baseAddress;
  if (irq != 0) {
    entry.irq = irq;
    if (vector == 0) entry.vector = static_cast<uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
  }
  if (vector != 0) {
    entry.vector = vector;
    if (irq == 0) entry.irq = static_cast<uint8_t>(vector <= 15 ? vector - 8 : vector - 0x68);
  }
  if (portNumber == 2 || portNumber == 3) ps2Mode = kPs2ModeFixed;
}

// At program end: unhooks every UART port still open, putting back the
// vectors found at open; the registry's exit procedure then closes them.
void uartExitProcedure() {
  pc::setExitProcedure(previousExitProcedure);
  for (uint8_t k = 1; k <= kInterruptEntries; ++k)
    if (entryInUse[k] && portSlots()[k] != nullptr) deactivate(portSlots()[k], true);
}

const DeviceLayer kUartLayer{
    openPortConfigured,
    openPort,
    closePort,
    setLine,
    getLine,
    uart::setModemControl,
    getModemControl,
    uart::getChar,
    uart::peekChar,
    uart::putChar,
    uart::startTransmitter,
    uart::charReady,
    uart::transmitReady,
    sendBreak,
    activatePort,
    deactivatePort,
    savePortState,
    restorePortState,
    reportError,
    lineStatus,
    modemStatus,
    uart::setHardwareFlow,
    uart::hardwareFlowState,
    uart::setSoftwareFlow,
    uart::softwareFlowState,
    uart::setFlowChars,
    uart::bufferStatus,
    uart::flushBuffers,
    setPortResources,
};

}  // namespace

namespace uart {

void waitLineStatus(uint16_t base, uint8_t bit) {
  while ((pc::inb(base + reg::kLineStatus) & bit) == 0) {
  }
}

void setModemControl(PortRecord* port, bool dtr, bool rts) {
  setCommStatus(status::kSuccess);
  port->modemControlShadow = static_cast<uint8_t>(kModemControlOut2 | (dtr ? 0x01 : 0) | (rts ? 0x02 : 0));
  pc::outb(port->baseAddress + reg::kModemControl, port->modemControlShadow);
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
  for (const PortResources& entry : resources) {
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
  for (const PortResources& entry : resources)
    if (entry.base == base) pc::cpu().setVector(entry.vector, state.vector);
}

}  // namespace uart

bool isPs2Machine() {
  if (pc::peekByte(0xF000, 0xFFFE) > 0xFC) return false;
  pc::Registers regs;
  regs.setAh(0xC0);
  regs.es = 0;
  regs.bx = 0;
  pc::cpu().interrupt(0x15, regs);
  if ((regs.es == 0 && regs.bx == 0) || regs.carry()) return false;
  uint8_t model = pc::peekByte(regs.es, static_cast<uint16_t>(regs.bx + 2));
  uint8_t submodel = pc::peekByte(regs.es, static_cast<uint16_t>(regs.bx + 3));
  if (submodel & 0x80) return false;
  return model < 0xFC || (model == 0xFC && submodel > 3);
}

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

const DeviceLayer& uartLayer() { return kUartLayer; }

// Port numbers beyond the tables have no resources: 0.
uint16_t portBaseAddress(uint8_t portNumber) {
  return portNumber < resources.size() ? resources[portNumber].base : 0;
}
uint8_t portIrq(uint8_t portNumber) { return portNumber < resources.size() ? resources[portNumber].irq : 0; }
uint8_t portVector(uint8_t portNumber) {
  return portNumber < resources.size() ? resources[portNumber].vector : 0;
}
uint8_t& ps2PortMode() { return ps2Mode; }

void initUartLayer() {
  installLayer(kUartLayer);
  resources = kDefaultResources;
  ps2Mode = kPs2ModeDetect;
  entryInUse.fill(false);
  previousExitProcedure = pc::exitProcedure();
  pc::setExitProcedure(uartExitProcedure);
}

}  // namespace comm
