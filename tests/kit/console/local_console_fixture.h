// Test support for the sysop console's tests: a local call on the machine
// with the virtual clock, the kit started and the hot keys installed, 45
// minutes left from 17:30:05 and the time limit off.
#pragma once

#include <gtest/gtest.h>

#include "kit/console/hot_keys.h"
#include "kit/core/door_state.h"
#include "local_kit.h"
#include "machine_harness.h"

namespace support {

class LocalConsoleTest : public ::testing::Test {
 protected:
  TempDir dir;
  MachineRun run{dir.path()};

  void SetUp() override {
    run.startMachine();
    initialiseLocalKit();
    kit::initHotKeys();
    kit::DoorState& state = kit::doorState();
    state.timeLimitChecking = false;
    // The virtual clock starts at 17:30:05: 45 minutes are left.
    state.startHour = 17;
    state.startMinute = 30;
    state.timeLimitMinutes = 45;
  }
};

}  // namespace support
