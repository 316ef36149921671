// Test support: a machine whose COM ports have UART models on loopback
// lines, with the port registry and the UART layer started, and helpers to
// run delivery points until the interrupt service has done its work.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/port_record.h"
#include "machine_harness.h"
#include "pc/lines/loopback.h"

namespace support {

class UartMachineTest : public ::testing::Test {
 protected:
  UartMachineTest();
  // Closes every port a test left open, then drops the machine.
  void TearDown() override;

  // Puts a loopback line with the given port items ("uart=8250",
  // "base=0x3220"...) on COM port index.
  void attach(int index, const std::string& settings = "");
  // Starts the machine with the attached ports, the port registry and the
  // UART layer (its table installed).
  void start();
  pc::LoopbackLine& line(int index = 0) { return *lines_[index]; }

  // Opens the port through the installed layer; fails the test on error.
  comm::PortRecord* open(uint8_t portNumber = 0, uint16_t ringSize = 5000);

  TempDir dir;
  MachineRun run{dir.path()};

 private:
  std::array<std::shared_ptr<pc::LoopbackLine>, 8> lines_;
};

// Runs delivery points until done() holds, at most maxTurns; returns done().
bool pumpUntil(const std::function<bool()>& done, int maxTurns = 20000);
// Runs a few delivery points, enough for anything pending to be served.
void pump(int turns = 8);

}  // namespace support
