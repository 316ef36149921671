// Opening the caller's port at start-up: the layer, the host's overrides,
// the FIFO, the carrier, the lines and flow control, and the refusals.
#include "kit/core/port_startup.h"

#include <gtest/gtest.h>

#include <memory>

#include "comm/port_ops.h"
#include "comm/uart/uart_chip.h"
#include "host_files.h"
#include "kit/core/door_state.h"
#include "kit/core/startup.h"
#include "kit/core/units.h"
#include "machine_harness.h"
#include "pc/io/io.h"
#include "pc/lines/loopback.h"

namespace {

// The fields after the screen keep these zero and false defaults when the start-up ends the
// program before a port is open.
struct Outcome {
  int exitCode;
  std::string screen;
  uint16_t options = 0;
  uint16_t base = 0;
  uint8_t irq = 0, vector = 0;
  bool fifoOn = false, carrierChecking = false;
};

class PortStartUpTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  // Shared with the machine's configuration, so a test can still read DTR, RTS and the bytes sent
  // after the run is over.
  std::shared_ptr<pc::LoopbackLine> line = std::make_shared<pc::LoopbackLine>();

  // Writes both files the start-up reads. A zero IRQ or base stands for no override: the tests
  // then expect the COM port's usual values, such as 0x3F8 and IRQ 4 for COM1.
  void writeHost(uint8_t comPort, uint8_t driver = 0, uint8_t irq = 0, uint16_t base = 0) {
    support::writeDropFile(dir, 0, [&](kit::DropFileRecord& record) {
      record.setByteAt(kit::DropFileRecord::kComPort, comPort);
      record.setByteAt(kit::DropFileRecord::kPortDriver, driver);
      record.setMinutesLeft(30);
    });
    support::writeHostConfig(dir, 0, [&](kit::HostConfigRecord& config) {
      config.setByteAt(kit::HostConfigRecord::kPortIrq, irq);
      config.setWordAt(kit::HostConfigRecord::kPortBase, base);
    });
  }

  // Runs the start-up with the loopback line on the COM port (1-based),
  // wired as the setting says, and records the port it opened.
  Outcome startUp(int comPort, const std::string& setting = "", std::vector<std::string> args = {}) {
    support::MachineRun run{dir.path()};
    // The configuration arrays count from 0, so comPort must be at least 1: COM2 is element 1.
    run.config.comLines[comPort - 1] = line;
    run.config.comPorts[comPort - 1] = setting;
    run.arguments(std::move(args));
    // The lambda below captures nothing, so it reaches the result through a static pointer. The
    // pointer is set again on each call and is valid only while this call's result lives.
    static Outcome* outcome;
    Outcome result{};
    outcome = &result;
    // A start-up that ends the program does not come back from kitStartUp, so nothing after that
    // call is recorded and only the exit code and screen tell what happened.
    result.exitCode = run.run([] {
      kit::initialiseUnits();
      kit::kitStartUp();
      const kit::DoorState& state = kit::doorState();
      comm::PortRecord* port = state.callPort;
      outcome->options = port->options;
      outcome->base = port->baseAddress;
      outcome->irq = port->irq;
      outcome->vector = port->interruptVector;
      outcome->fifoOn = comm::fifoEnabled(port->baseAddress);
      outcome->carrierChecking = state.carrierChecking;
    });
    result.screen = run.screen();
    return result;
  }
};

TEST_F(PortStartUpTest, OpensTheDropFilesPortWithTheDoorsSettings) {
  writeHost(1);
  Outcome outcome = startUp(1);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.screen;
  EXPECT_EQ(outcome.base, 0x3F8);
  EXPECT_EQ(outcome.irq, 4);
  EXPECT_EQ(outcome.options, 0x0057);  // the lines stay up when the port closes
  EXPECT_TRUE(outcome.fifoOn);
  EXPECT_TRUE(outcome.carrierChecking);
  // Read after the program has ended, so these show the state the exit left behind, not the one
  // during the call.
  EXPECT_TRUE(line->dtr());
  EXPECT_TRUE(line->rts());
  EXPECT_EQ(line->hangUps(), 0);  // the exit closed the port without hanging up
}

TEST_F(PortStartUpTest, BothOverridesMoveThePort) {
  writeHost(2, 0, 5, 0x2E8);
  Outcome outcome = startUp(2, "base=0x2E8,irq=5");
  ASSERT_EQ(outcome.exitCode, 0) << outcome.screen;
  EXPECT_EQ(outcome.base, 0x2E8);
  EXPECT_EQ(outcome.irq, 5);
  // IRQ 0 to 7 arrive at vectors 0x08 to 0x0F on a PC, so IRQ 5 gives 8 + 5 = 0x0D.
  EXPECT_EQ(outcome.vector, 0x0D);
}

// IRQ 5 without a base leaves COM2 at its usual 0x2F8 and IRQ 3; the override counts only when
// both values are given.
TEST_F(PortStartUpTest, OneOverrideAloneIsNotApplied) {
  writeHost(2, 0, 5, 0);
  Outcome outcome = startUp(2);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.screen;
  EXPECT_EQ(outcome.base, 0x2F8);
  EXPECT_EQ(outcome.irq, 3);
}

TEST_F(PortStartUpTest, FailuresEndWithTheirCodes) {
  struct Case {
    const char* name;
    uint8_t comPort, driver, irq;
    uint16_t base;
    // "no UART" puts the line on COM2 while the drop file names COM1, which leaves the named port
    // empty.
    int lineOn;  // COM port the line is on
    int exitCode;
    const char* shown;
  };
  // The IRQ cases also give a base, because an IRQ without one would not be applied and its range
  // would not matter.
  const Case cases[] = {
      {"no UART", 1, 0, 0, 0, 2, 202, "Failed to open port..."},
      {"no FOSSIL driver", 1, 3, 0, 0, 1, 134, "Failed to open port..."},
      {"COM9", 9, 0, 0, 0, 1, 202, "the drop file names COM9, not COM1..COM8"},
      {"COM0", 0, 0, 0, 0, 1, 202, "the drop file names COM0, not COM1..COM8"},
      {"IRQ 16", 1, 0, 16, 0x3F8, 1, 202, "the configuration names IRQ 16, not 2..15"},
      {"IRQ 1", 1, 0, 1, 0x3F8, 1, 202, "the configuration names IRQ 1, not 2..15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is shared by the whole loop, so both files are written for each case to
    // replace the values of the case before.
    writeHost(c.comPort, c.driver, c.irq, c.base);
    Outcome outcome = startUp(c.lineOn);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_NE(outcome.screen.find(c.shown), std::string::npos) << outcome.screen;
    EXPECT_NE(outcome.screen.find("Error code: " + std::to_string(c.exitCode)), std::string::npos);
  }
}

TEST_F(PortStartUpTest, NoCarrierEndsWith99UnlessMinusC) {
  writeHost(1);
  line->setCarrier(false);
  Outcome outcome = startUp(1);
  EXPECT_EQ(outcome.exitCode, 99);
  EXPECT_NE(outcome.screen.find("No carrier..."), std::string::npos) << outcome.screen;
  EXPECT_TRUE(line->sent().empty());  // nothing reached the caller

  // The same line is used again with its carrier still low, so -C alone makes the difference. The
  // check for sent bytes has to come before this run, which may write to the caller.
  Outcome goesOn = startUp(1, "", {"-C"});
  EXPECT_EQ(goesOn.exitCode, 0) << goesOn.screen;
  EXPECT_FALSE(goesOn.carrierChecking);
}

}  // namespace
