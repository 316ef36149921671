// A call on a FOSSIL port, in-process: the drop file names port driver 3,
// and the machine's FOSSIL driver is resident on int 14h serving a loopback
// line as COM1 (or nothing answers there). The start-up, the caller's keys
// and the door's text, the watchdogs and the exit all go through the driver.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "comm/port_record.h"
#include "host_files.h"
#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/core/startup.h"
#include "kit/core/units.h"
#include "machine_harness.h"
#include "pc/chips/clock.h"
#include "pc/lines/line.h"
#include "pc/lines/loopback.h"
#include "resident_fossil.h"

namespace {

constexpr int64_t kSecond = 1000000;

class FossilCallTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  std::shared_ptr<pc::LoopbackLine> line = std::make_shared<pc::LoopbackLine>();
  std::unique_ptr<support::ResidentFossil> fossil;
  std::string screen;

  // The drop file's COM port with driver kind 3. The configuration's IRQ
  // override is one no UART could take: it is the UART's only.
  void writeHost(uint8_t comPort = 1) {
    support::writeDropFile(dir, 0, [&](kit::DropFileRecord& record) {
      record.setByteAt(kit::DropFileRecord::kComPort, comPort);
      record.setByteAt(kit::DropFileRecord::kPortDriver, 3);
      record.setMinutesLeft(30);
    });
    support::writeHostConfig(dir, 0, [](kit::HostConfigRecord& config) {
      config.setByteAt(kit::HostConfigRecord::kPortIrq, 16);
      config.setWordAt(kit::HostConfigRecord::kPortBase, 0x3F8);
    });
  }

  // Runs the start-up and then body as the program; the driver, when
  // resident, stays so through the exit procedures.
  int call(
      bool resident, const std::function<void()>& body = [] {}) {
    support::MachineRun run{dir.path()};
    int code = run.run([&] {
      if (resident)
        fossil =
            std::make_unique<support::ResidentFossil>(std::array<std::shared_ptr<pc::LoopbackLine>, 8>{line});
      kit::initialiseUnits();
      kit::kitStartUp();
      body();
    });
    screen = run.screen();
    return code;
  }
  bool called(uint8_t function) const {
    for (const pc::Registers& regs : fossil->calls())
      if (regs.ah() == function) return true;
    return false;
  }

  void TearDown() override { fossil.reset(); }
};

TEST_F(FossilCallTest, StartUpOpensTheDriversPortAndTheExitLeavesTheLineUp) {
  writeHost();
  uint16_t options = 0;
  uint8_t slot = 0;
  bool carrierChecking = false;
  ASSERT_EQ(call(true,
                 [&] {
                   const kit::DoorState& state = kit::doorState();
                   options = state.callPort->options;
                   slot = state.callPort->slotNumber;
                   carrierChecking = state.carrierChecking;
                 }),
            0)
      << screen;
  EXPECT_EQ(options, 0xA057);
  EXPECT_EQ(slot, 9);
  EXPECT_TRUE(carrierChecking);
  EXPECT_EQ(fossil->lastCall(0x04).dx, 0);       // COM1
  EXPECT_EQ(fossil->lastCall(0x0F).al(), 0x02);  // CTS/RTS
  EXPECT_EQ(fossil->lastCall(0x06).al(), 1);
  EXPECT_FALSE(called(0x05));  // never deinitialised: the caller stays
  EXPECT_TRUE(line->dtr());
  EXPECT_TRUE(line->rts());
  EXPECT_EQ(line->hangUps(), 0);
}

TEST_F(FossilCallTest, FailuresEndWithTheirCodes) {
  struct Case {
    const char* name;
    uint8_t comPort;
    bool resident, carrier;
    int exitCode;
    const char* shown;
  };
  const Case cases[] = {
      {"no driver resident", 1, false, true, 134, "Failed to open port..."},
      {"nothing attached to COM2", 2, true, true, 134, "Failed to open port..."},
      {"COM9", 9, true, true, 134, "the drop file names COM9, not COM1..COM8"},
      {"no carrier", 1, true, false, 99, "No carrier..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeHost(c.comPort);
    line->setCarrier(c.carrier);
    EXPECT_EQ(call(c.resident), c.exitCode);
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    EXPECT_NE(screen.find("Error code: " + std::to_string(c.exitCode)), std::string::npos) << screen;
    fossil.reset();
  }
}

TEST_F(FossilCallTest, TheCallersKeysAndTheDoorsTextGoThroughTheDriver) {
  writeHost();
  line->peerSends("\x1B[Cx");
  uint8_t first = 0, second = 0;
  ASSERT_EQ(call(true,
                 [&] {
                   kit::sendText("Hello");
                   first = kit::getKey();
                   second = kit::getKey();
                 }),
            0)
      << screen;
  EXPECT_EQ(first, kit::key::kRight);
  EXPECT_EQ(second, 'x');
  EXPECT_NE(line->sent().find("Hello"), std::string::npos);
}

TEST_F(FossilCallTest, CarrierLossWhileWaitingEndsWith99) {
  writeHost();
  line->dropCarrierAt(support::testMachineConfig().clock.startLocalMicros + 5 * kSecond);
  EXPECT_EQ(call(true, [] { kit::waitKey(); }), 99);
  EXPECT_NE(screen.find("No carrier..."), std::string::npos) << screen;
}

TEST_F(FossilCallTest, InactivityHangsUpByDroppingDtr) {
  writeHost();
  EXPECT_EQ(call(true, [] { kit::waitKey(); }), 0) << screen;
  EXPECT_EQ(line->hangUps(), 1);
  EXPECT_TRUE(line->dtr());  // raised again after the hang-up
}

}  // namespace
