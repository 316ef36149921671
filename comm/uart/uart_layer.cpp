// The UART layer's table: opening and closing ports, the port's interrupt
// at the chip and the controllers, its saved state, and the layer's
// start-up and exit procedure.
#include "comm/uart/uart_layer.h"

#include <array>

#include "comm/comm_status.h"
#include "comm/hardware.h"
#include "comm/port_trace.h"
#include "comm/uart/line_settings.h"
#include "comm/uart/port_resources.h"
#include "comm/uart/uart_chip.h"
#include "comm/uart/uart_flow_control.h"
#include "comm/uart/uart_rings.h"
#include "comm/uart/uart_service.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"
#include "pc/runtime/runtime.h"

namespace comm {
namespace {

using namespace hw;
using namespace pc::uart_reg;
using namespace uart;

std::array<bool, kInterruptEntries + 1> entryInUse{};  // entries 1..8
pc::ExitProcedure previousExitProcedure = nullptr;

// The IRQ's mask port and bit at its interrupt controller.
struct IrqMask {
  uint16_t port;
  uint8_t bit;
};
// IRQ 4 gives bit 0x10 on the first controller; IRQ 10 gives 1 << 2, 0x04, on the second.
IrqMask irqMask(uint8_t irq) {
  if (irq < 8) return {pic::kMasterMask, static_cast<uint8_t>(1u << irq)};
  return {pic::kSlaveMask, static_cast<uint8_t>(1u << (irq - 8))};
}

// The blocks are given back by inSize and outSize, so those must still hold the sizes used for the
// allocation.
void releasePort(PortRecord*& port) {
  void* input = port->input.storage;
  void* output = port->output.storage;
  freeBlock(input, port->inSize);
  freeBlock(output, port->outSize);
  freePortRecord(port);
}

// Allocates the record and both rings; status 8 and nothing kept on failure.
PortRecord* allocatePort(uint16_t inSize, uint16_t outSize) {
  PortRecord* port = allocPortRecord();
  if (port == nullptr) return nullptr;
  port->inSize = inSize;
  port->outSize = outSize;
  void* input = nullptr;
  void* output = nullptr;
  // The second block is not tried when the first fails. Both pointers are stored either way, so
  // that releasePort can give back what was obtained.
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
  // Both tables must be free at k, because claimEntry uses one number for the slot and for the
  // interrupt entry.
  for (uint8_t k = 1; k <= kInterruptEntries; ++k)
    if (!entryInUse[k] && portSlots()[k] == nullptr) return k;
  return 0;
}

// Interrupt entry k finds the record through portSlots, so this has to come before activate hooks
// the vector.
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
void activate(PortRecord* port, bool hookVector);
void deactivate(PortRecord* port, bool restoreVector);

// Opens with openPort, then sets the line. By then the vector is hooked and interrupts are
// enabled, so a rejected line setting has to undo that before the slot and the memory are given
// up.
bool openPortConfigured(PortRecord*& port, uint8_t portNumber, int32_t baud, uint8_t parity, uint8_t dataBits,
                        uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
  if (!openPort(port, portNumber, inSize, outSize)) return false;
  if (!setLine(port, baud, parity, dataBits, stopBits)) {
    deactivate(port, true);
    releaseEntry(port);
    releasePort(port);
    return false;
  }
  // activate has settled from the IRQ whether the port is on the second controller. The caller's
  // bit for it is ignored, because serviceBody relies on it when ending an interrupt.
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
  if (portNumber >= resourceTable().size()) {
    setCommStatus(status::kNoUart);
    return false;
  }
  PortRecord* record = allocatePort(inSize, outSize);
  if (record == nullptr) return false;
  if (portNumber == 2 || portNumber == 3) applyPs2Rule(portNumber);
  record->baseAddress = resourceTable()[portNumber].base;
  record->interruptVector = resourceTable()[portNumber].vector;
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
  record->transmitBurst = pc::transmitBurstConfigured(base);
  getLine(record, record->baud, record->parity, record->dataBits, record->stopBits, true);
  record->lineControlShadow = 0;
  bool dtr, rts;
  getModemControl(record, dtr, rts);
  record->irq = resourceTable()[portNumber].irq;
  deactivate(record, false);
  activate(record, true);
  port = record;
  tracePortOpened(*record, "UART");
  return true;
}

void closePort(PortRecord*& port) {
  setCommStatus(status::kSuccess);
  if (port == nullptr) return;
  PortRecord* record = port;
  tracePortClosed(*record);
  uint16_t base = record->baseAddress;
  deactivate(record, false);
  if (record->options & option::kRestoreOnClose) {
    restoreUartRegisters(base, record->savedState);
  } else {
    pc::cpu().setVector(record->interruptVector, record->savedState.vector);
    record->modemControlShadow &= static_cast<uint8_t>(~mcr::kOut2);
    pc::outb(base + kMcr, record->modemControlShadow);
  }
  if (record->options & option::kDropLinesOnClose) pc::outb(base + kMcr, 0);
  dropPendingConditions(base);
  releaseEntry(record);
  port = nullptr;
  releasePort(record);
}

// Enables the port's interrupts at the chip and its controller.
void activate(PortRecord* port, bool hookVector) {
  uint16_t base = port->baseAddress;
  bool flag = pc::disableInterrupts();
  port->interruptEnable = interrupt_enable::kIdle;
  pc::outb(base + kIer, 0);
  pc::outb(base + kIer, interrupt_enable::kIdle);
  refreshStatusShadows(port);
  port->irq = resourceTable()[port->portNumber].irq;
  bool controllable = port->irq <= pic::kHighestIrq;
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
    if (port->irq >= 8)
      pc::outb(pic::kMasterMask, pc::inb(pic::kMasterMask) & static_cast<uint8_t>(~pic::kCascade));
  }
  port->modemControlShadow = pc::inb(base + kMcr) | mcr::kOut2;
  pc::outb(base + kMcr, port->modemControlShadow);
  port->txIdle = true;
  port->txInterruptArmed = false;
  pc::restoreInterrupts(flag);
}

// Disables the port's interrupts at the chip and its controller.
void deactivate(PortRecord* port, bool restoreVector) {
  uint16_t base = port->baseAddress;
  bool flag = pc::disableInterrupts();
  port->modemControlShadow &= static_cast<uint8_t>(~mcr::kOut2);
  pc::outb(base + kMcr, port->modemControlShadow);
  pc::outb(base + kIer, 0);
  dropPendingConditions(base);
  if (port->irq <= pic::kHighestIrq) {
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
  // The shadows described the chip before the restore, so they are read anew.
  refreshStatusShadows(port);
}

// At program end: unhooks every UART port still open, putting back the
// vectors found at open; the registry's exit procedure then closes them.
void uartExitProcedure() {
  // Hands the exit chain back to the procedure that was installed before this one.
  pc::setExitProcedure(previousExitProcedure);
  for (uint8_t k = 1; k <= kInterruptEntries; ++k)
    if (entryInUse[k] && portSlots()[k] != nullptr) deactivate(portSlots()[k], true);
}

constexpr DeviceLayer kUartLayer{
    .openPortConfigured = openPortConfigured,
    .openPort = openPort,
    .closePort = closePort,
    .setLine = setLine,
    .getLine = getLine,
    .setModemControl = setModemControl,
    .getModemControl = getModemControl,
    .getChar = uart::getChar,
    .peekChar = uart::peekChar,
    .putChar = uart::putChar,
    .startTransmitter = uart::startTransmitter,
    .charReady = uart::charReady,
    .transmitReady = uart::transmitReady,
    .sendBreak = sendBreak,
    .activatePort = activatePort,
    .deactivatePort = deactivatePort,
    .savePortState = savePortState,
    .restorePortState = restorePortState,
    .reportError = reportError,
    .lineStatus = lineStatus,
    .modemStatus = modemStatus,
    .setHardwareFlow = uart::setHardwareFlow,
    .hardwareFlowState = uart::hardwareFlowState,
    .setSoftwareFlow = uart::setSoftwareFlow,
    .softwareFlowState = uart::softwareFlowState,
    .setFlowChars = uart::setFlowChars,
    .bufferStatus = uart::bufferStatus,
    .flushBuffers = uart::flushBuffers,
    .setPortResources = uart::setPortResources,
};
// Its ports have rings of their own, which putBlock copies into.
static_assert(leavesEmptyOnly(kUartLayer, &DeviceLayer::writeBlock),
              "the UART layer fills every entry but writeBlock");

}  // namespace

const DeviceLayer& uartLayer() { return kUartLayer; }

// Meant to run once, before a UART port is open: clearing entryInUse forgets open ports, and a
// second call would save uartExitProcedure as its own predecessor.
void initUartLayer() {
  installLayer(kUartLayer);
  resetPortResources();
  entryInUse.fill(false);
  previousExitProcedure = pc::exitProcedure();
  pc::setExitProcedure(uartExitProcedure);
}

}  // namespace comm
