// The built door run as a host BBS runs it: exit codes, files, the screen
// dump, and the watchdogs on a fast clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "door_files.h"
#include "kit/core/host_records.h"
#include "machine_harness.h"
#include "process.h"
#include "screen_rows.h"

namespace {

using support::TempDir;

class DoorBinaryTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override { support::writeDoorSetup(dir); }

  support::ProcessResult runDoor(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    env.push_back("PCEXPRESS=" + dir.file("bbs"));
    env.push_back("TESSEL_CONSOLE=headless");
    env.push_back("TESSEL_SCREEN_DUMP=" + dir.file("screen.txt"));
    return support::runProcess(support::doorBinary(), args, dir.file("door"), env);
  }
};

TEST_F(DoorBinaryTest, CommandLineOutcomes) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* shown;
  };
  const Case cases[] = {
      {{"-?"}, 0, " -N  Node number switch"},
      {{"-N:7"}, 2, "ERROR #2 Invalid or missing value in -N:x."},
      {{"X"}, 1, "ERROR #1 Unknown or incorrect argument on command line."},
      {{"-"}, 1, "ERROR #1 Unknown or incorrect argument on command line."},
      {{"-N7"}, 0, "NO DROPFiLE FOUND..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    support::ProcessResult result = runDoor(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(dir.read("screen.txt").find(c.shown), std::string::npos) << dir.read("screen.txt");
  }
}

// On a fast clock the host decides how much machine time passes before the
// door waits and between its looks at the clock: the outcome and the least
// time are fixed, the exact times are the key wait's tests'.
TEST_F(DoorBinaryTest, InactivityEndsTheCallOnAFastClock) {
  // 180 seconds of machine time in about two seconds.
  support::ProcessResult result = runDoor({}, {"TESSEL_CLOCK=1995-03-07T17:30:05,x100"});
  EXPECT_EQ(result.exitCode, 0);
  std::string screen = dir.read("screen.txt");
  // Three minutes after 17:30:05 at the least; the kit rounds its ticks up
  // to seconds, so they may end within the second before.
  EXPECT_GE(support::clockTimeAfter(screen, "TESSEL: Inactivity occured at "), "17:33:04") << screen;
  EXPECT_NE(screen.find("on Tuesday March 7, 1995."), std::string::npos);
  EXPECT_FALSE(dir.exists("bbs/LOGONALL.BAT"));
}

TEST_F(DoorBinaryTest, TimeLimitEndsTheCallOnAFastClock) {
  support::writeDoorSetup(dir, 2);
  // The call ends in the clock minute with none left (17:32), which the door
  // must look at: six seconds of host time at this rate.
  support::ProcessResult result = runDoor({}, {"TESSEL_CLOCK=1995-03-07T17:30:50,x10"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(dir.read("screen.txt").find("Your time limit has expired, please call back tomorrow."),
            std::string::npos);
}

// An allowance the BBS gave already spent ends the call at the door's first
// look; the minutes go back as they came, not counted on or wrapped.
TEST_F(DoorBinaryTest, AllowanceAlreadySpentEndsTheCallAtOnce) {
  for (int16_t minutes : {int16_t{-5}, int16_t{INT16_MIN}}) {
    SCOPED_TRACE(minutes);
    support::writeDoorSetup(dir, minutes);
    // Minutes go by while the door waits: it must not wait for inactivity.
    support::ProcessResult result = runDoor({}, {"TESSEL_CLOCK=1995-03-07T17:30:50,x100"});
    EXPECT_EQ(result.exitCode, 0);
    const std::string screen = dir.read("screen.txt");
    EXPECT_NE(screen.find("Your time limit has expired, please call back tomorrow."), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Inactivity"), std::string::npos) << screen;
    kit::DropFileRecord written;
    const std::string bytes = dir.read("bbs/PCEDOOR.DA0");
    ASSERT_EQ(bytes.size(), written.kSize);
    std::memcpy(written.bytes(), bytes.data(), bytes.size());
    EXPECT_EQ(written.minutesLeft(), minutes);
    EXPECT_FALSE(dir.exists("bbs/LOGONALL.BAT"));
  }
}

TEST_F(DoorBinaryTest, MissingTemplateEndsWithTheErrorScreenAndZero) {
  std::remove(dir.file("door/KELD!MOR.CFG").c_str());
  support::ProcessResult result = runDoor({});
  EXPECT_EQ(result.exitCode, 0);
  std::string screen = dir.read("screen.txt");
  EXPECT_NE(screen.find("  DOS ERROR: File not found"), std::string::npos) << screen;
  EXPECT_NE(screen.find("keldmor"), std::string::npos);  // the program is named
}

TEST_F(DoorBinaryTest, BadMachineSettingIsReported) {
  support::ProcessResult result = runDoor({}, {"TESSEL_CLOCK=tomorrow"});
  EXPECT_EQ(result.exitCode, 1);
}

}  // namespace
