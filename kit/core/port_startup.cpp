#include "kit/core/port_startup.h"

#include <string>

#include "comm/comm_status.h"
#include "comm/fossil/fossil_layer.h"
#include "comm/hardware.h"
#include "comm/modem.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "comm/uart/port_resources.h"
#include "comm/uart/uart_chip.h"
#include "comm/uart/uart_layer.h"
#include "kit/core/door_state.h"
#include "kit/core/error_report.h"

namespace kit {
namespace {

constexpr uint16_t kRingSize = 5000;
constexpr uint16_t kFlowStopAt = 4000;
constexpr uint16_t kFlowResumeAt = 500;
constexpr uint16_t kFlowOptions =
    comm::hardware_flow::kRtsCarriesReceiveFlow | comm::hardware_flow::kSendWhileCts;
constexpr uint8_t kFifoTrigger = 8;
constexpr uint8_t kFossilDriver = 3;
// A FOSSIL port sends with the driver's waiting transmit and counts one
// byte in its output buffer as empty.
constexpr uint16_t kFossilOptions = comm::option::kFossilWaitingSend | comm::option::kFossilOneByteEmpty;

[[noreturn]] void failedToOpen(uint16_t status) { portFailure("Failed to open port...", status & 0xFF); }

// The host's port settings that no port can have are refused before
// anything is opened, as a port that nothing answers for: no UART (202),
// or no FOSSIL driver (134).
void checkComPort(uint8_t comPort, uint16_t nothingAnswers) {
  if (comPort < 1 || comPort > 8)
    portFailure(
        "Failed to open port... (the drop file names COM" + std::to_string(comPort) + ", not COM1..COM8)",
        nothingAnswers & 0xFF);
}
void checkIrqOverride(uint8_t irq, uint16_t base) {
  if (irq != 0 && base != 0 && (irq < 2 || irq > comm::hw::pic::kHighestIrq))
    portFailure("Failed to open port... (the configuration names IRQ " + std::to_string(irq) + ", not 2..15)",
                comm::status::kNoUart & 0xFF);
}

// The UART's side of the start-up: the host's overrides of the port's
// address and IRQ (only both together), and the FIFO on.
void prepareUart(uint8_t portNumber, uint8_t irq, uint16_t base) {
  if (irq != 0 && base != 0)
    comm::deviceLayer().setPortResources(portNumber, base, irq, comm::hw::vectorOfIrq(irq));
  const uint16_t uartBase = comm::portBaseAddress(portNumber);
  comm::detectUartType(uartBase, false);
  if (!comm::fifoEnabled(uartBase)) comm::setFifo(uartBase, true, kFifoTrigger);
}

}  // namespace

void startCallPort() {
  DoorState& state = doorState();
  state.callPort = nullptr;
  const uint8_t comPort = state.dropFile.comPort();
  const uint8_t irq = state.hostConfig.byteAt(HostConfigRecord::kPortIrq);
  const uint16_t base = state.hostConfig.wordAt(HostConfigRecord::kPortBase);
  // The FOSSIL driver has the port's address and IRQ: the overrides are
  // the UART's only.
  const bool fossil = state.dropFile.portDriver() == kFossilDriver;
  checkComPort(comPort, fossil ? comm::status::kNoFossil : comm::status::kNoUart);
  if (!fossil) checkIrqOverride(irq, base);

  comm::installLayer(fossil ? comm::fossilLayer() : comm::uartLayer());
  state.carrierChecking = !state.carrierSwitchGiven;
  const auto portNumber = static_cast<uint8_t>(comPort - 1);
  if (!fossil) prepareUart(portNumber, irq, base);

  comm::deviceLayer().openPort(state.callPort, portNumber, kRingSize, kRingSize);
  if (comm::getCommStatus() != 0) failedToOpen(comm::getCommStatus());
  if (state.carrierChecking && !comm::carrierDetected(state.callPort)) portFailure("No carrier...", 99);

  if (fossil) comm::setOptions(state.callPort, kFossilOptions);
  comm::setDtr(state.callPort, true);
  comm::setRts(state.callPort, true);
  comm::enableHardwareFlow(state.callPort, kFlowStopAt, kFlowResumeAt, kFlowOptions);
  comm::initModem(state.modem, state.callPort);
  // Closing the port must leave the lines up: the caller stays connected.
  if (comm::optionsSet(state.callPort, comm::option::kDropLinesOnClose))
    comm::clearOptions(state.callPort, comm::option::kDropLinesOnClose);
}

}  // namespace kit
