// A caller who stops reading: the door's output is held, and the carrier,
// the time limit and the ends of the call still end it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "host_files.h"
#include "kit/core/caller_io.h"
#include "kit/core/key_wait.h"
#include "kit/core/startup.h"
#include "kit/core/units.h"
#include "machine_harness.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/lines/loopback.h"
#include "pc/runtime/runtime.h"

namespace {

constexpr int64_t kSecond = 1'000'000;
// The caller's terminal takes this much and then reads nothing more.
constexpr std::size_t kTakenByTheCaller = 100;
// Far more than the output ring and the line hold together.
constexpr int kLines = 1000;
const std::string kLine = "A line the caller will never read, one of many.";

// The exit code a run gets when it was still held this long after the start,
// on the machine's clock, so that a door held for ever fails the test
// instead of hanging it.
constexpr int kHeldForEver = 77;
constexpr int64_t kDeadline = 30 * 60 * kSecond;

pc::InterruptHandler machineSystemService = nullptr;
int64_t deadlineMicros = 0;

// The multitasker's release call, which every wait makes, ends a run that
// has gone past its deadline.
void systemServiceWithDeadline(pc::Registers& regs) {
  if (pc::clock().localMicros() >= deadlineMicros) {
    pc::cpu().setVector(0x15, machineSystemService);
    pc::halt(kHeldForEver);
  }
  machineSystemService(regs);
}

enum class Door {
  sendsWithoutEnd,  // line after line, never waiting for a key
  waitsForAKey,     // waits for a key; its TIMEOUT screen fills the output
  faults,           // a run-time error once the output ring is nearly full
};
// Lines that fit the output ring of 5000: the door sends them without
// waiting, and what it sends next does not fit.
constexpr int kLinesTheRingTakes = 100;

struct HeldCase {
  const char* name;
  Door door;
  int16_t minutesLeft;
  int64_t carrierDropsAfter;  // 0: the carrier stays
  int exitCode;
  const char* shown;  // on the local screen at the end
  int hangUps;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldOutputTest : public ::testing::TestWithParam<HeldCase> {
 protected:
  support::TempDir dir;
  std::shared_ptr<pc::LoopbackLine> line = std::make_shared<pc::LoopbackLine>();

  void writeCall(int16_t minutesLeft) {
    support::writeDropFile(dir, 0, [&](kit::DropFileRecord& record) {
      record.setByteAt(kit::DropFileRecord::kComPort, 1);
      record.setFlagAt(kit::DropFileRecord::kAnsi, true);
      record.setMinutesLeft(minutesLeft);
    });
    support::writeHostConfig(dir, 0, [](kit::HostConfigRecord&) {});
    std::string timeout;
    for (int i = 0; i < kLines; ++i) timeout += kLine + "\r\n";
    dir.write("TIMEOUT.ASC", timeout);
  }
};

TEST_P(HeldOutputTest, TheCallEndsAsAtAKeyWait) {
  const HeldCase& c = GetParam();
  writeCall(c.minutesLeft);
  line->setOutputLimit(kTakenByTheCaller);
  support::MachineRun run{dir.path()};
  run.config.comLines[0] = line;
  const int64_t start = run.config.clock.startLocalMicros;
  deadlineMicros = start + kDeadline;
  if (c.carrierDropsAfter != 0) line->dropCarrierAt(start + c.carrierDropsAfter);
  static Door door;
  door = c.door;
  const int code = run.run([] {
    kit::initialiseUnits();
    kit::kitStartUp();
    machineSystemService = pc::cpu().vector(0x15);
    pc::cpu().setVector(0x15, systemServiceWithDeadline);
    switch (door) {
      case Door::sendsWithoutEnd:
        for (;;) kit::sendLine(kLine);
      case Door::waitsForAKey: kit::getKey(); break;
      case Door::faults:
        for (int i = 0; i < kLinesTheRingTakes; ++i) kit::sendLine(kLine);
        pc::runError(200);
    }
  });
  EXPECT_EQ(code, c.exitCode);
  const std::string screen = run.screen();
  // The message follows what the screen shows last, and may wrap at its edge.
  std::string unwrapped = screen;
  std::erase(unwrapped, '\n');
  EXPECT_NE(unwrapped.find(c.shown), std::string::npos) << screen;
  EXPECT_EQ(line->hangUps(), c.hangUps);
  EXPECT_EQ(line->sent().size(), kTakenByTheCaller) << "the caller took what it took, and no more";
}

INSTANTIATE_TEST_SUITE_P(Ends, HeldOutputTest,
                         ::testing::Values(
                             // The end's own message finds the output held too: the end must
                             // neither wait for room for ever nor start again.
                             HeldCase{"TimeLimit", Door::sendsWithoutEnd, 1, 0, 0,
                                      "Your time limit has expired, please call back tomorrow.", 1},
                             HeldCase{"CarrierLost", Door::sendsWithoutEnd, 60, 30 * kSecond, 99,
                                      "No carrier..., Exiting with error level 99.", 0},
                             HeldCase{"InactivityEndFillsTheOutput", Door::waitsForAKey, 60, 0, 0,
                                      "TESSEL: Inactivity occured at 17:33:", 1},
                             // The end's next send finds the carrier gone.
                             HeldCase{"CarrierLostInTheInactivityEnd", Door::waitsForAKey, 60, 181 * kSecond,
                                      99, "No carrier..., Exiting with error level 99.", 0},
                             // The screen the exit procedure shows fills the output.
                             HeldCase{"RunTimeErrorScreen", Door::faults, 60, 0, 0,
                                      "TESSEL has intercepted a run-time error!", 0}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
