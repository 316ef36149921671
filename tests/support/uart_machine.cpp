/*
 * Puts loopback lines on a machine's COM ports and steps the machine by repeated pc::deliver
 * calls. A test calls attach before start, then open.
 */
#include "uart_machine.h"

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "comm/uart/uart_layer.h"
#include "pc/board/power_on.h"
#include "pc/io/io.h"

namespace support {

UartMachineTest::UartMachineTest() = default;

void UartMachineTest::TearDown() {
  for (auto& slot : comm::portSlots())
    if (slot != nullptr) slot->closeProc(slot);
  pc::shutDownMachine();
}

void UartMachineTest::attach(int index, const std::string& settings) {
  // The fixture and the config share this line, so line() reaches the one the machine uses; index
  // must be 0 to 7.
  lines_[index] = std::make_shared<pc::LoopbackLine>();
  run.config.comLines[index] = lines_[index];
  run.config.comPorts[index] = settings;
}

void UartMachineTest::start() {
  run.startMachine();
  comm::initPortRegistry();
  comm::initUartLayer();
}

comm::PortRecord* UartMachineTest::open(uint8_t portNumber, uint16_t ringSize) {
  comm::PortRecord* port = nullptr;
  bool opened = comm::deviceLayer().openPort(port, portNumber, ringSize, ringSize);
  // A failed expectation does not stop the test, so the caller may still get null.
  EXPECT_TRUE(opened) << "status " << comm::getCommStatus();
  return port;
}

bool pumpUntil(const std::function<bool()>& done, int maxTurns) {
  for (int turn = 0; turn < maxTurns && !done(); ++turn) pc::deliver();
  // On success done() runs twice, so it must give the same answer again.
  return done();
}

void pump(int turns) {
  for (int turn = 0; turn < turns; ++turn) pc::deliver();
}

}  // namespace support
