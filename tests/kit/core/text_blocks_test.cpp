// Texts longer than the room in the caller's output, on the UART and on a
// FOSSIL driver: every byte reaches the line once and in order, the local
// copy follows the whole text, and a hold or a lost carrier mid-text ends
// or resumes the text as it would a character at a time.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "comm/port_ops.h"
#include "host_files.h"
#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/core/startup.h"
#include "kit/core/units.h"
#include "machine_harness.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/lines/loopback.h"
#include "pc/runtime/runtime.h"
#include "resident_fossil.h"
#include "screen_rows.h"

namespace {

constexpr int64_t kSecond = 1'000'000;
// Far more than the UART's ring or the driver's buffer takes: most texts
// find their room in the middle.
constexpr int kTexts = 40;
constexpr std::size_t kTextLength = 250;

// Text i: its number, then letters that differ from text to text.
std::string textNumber(int i) {
  std::string text = "<" + std::to_string(i) + ">";
  for (std::size_t k = text.size(); k < kTextLength; ++k) text += static_cast<char>('a' + (i * 7 + k) % 26);
  return text;
}

std::string allTexts() {
  std::string all;
  for (int i = 0; i < kTexts; ++i) all += textNumber(i);
  return all;
}

bool onScreen(const std::string& marker) {
  for (int row = 1; row <= 25; ++row)
    if (support::screenRow(row).find(marker) != std::string::npos) return true;
  return false;
}

// What the door does while its output is held: the test's view at the
// multitasker release that every wait makes.
struct HoldWatch {
  int sending = -1;           // the text being sent
  int64_t releaseAt = 0;      // CTS comes back (0: never)
  bool heldSeen = false;      // a wait found text `sending` held
  bool heldTextShown = true;  // its local copy was on the screen then
  bool earlierTextShown = false;
};
HoldWatch watch;
pc::InterruptHandler machineSystemService = nullptr;
std::shared_ptr<pc::LoopbackLine> heldLine;

void systemServiceWatchingTheHold(pc::Registers& regs) {
  if (watch.sending > 0 && !watch.heldSeen) {
    watch.heldSeen = true;
    watch.heldTextShown = onScreen("<" + std::to_string(watch.sending) + ">");
    watch.earlierTextShown = onScreen("<" + std::to_string(watch.sending - 1) + ">");
  }
  if (watch.releaseAt != 0 && pc::clock().localMicros() >= watch.releaseAt) heldLine->setCts(true);
  machineSystemService(regs);
}

enum class Path { uart, fossil };

struct BlockCase {
  const char* name;
  Path path;
  bool heldFromTheStart;      // CTS low until a second into the call
  int64_t carrierDropsAfter;  // 0: the carrier stays
  int exitCode;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class TextBlocksTest : public ::testing::TestWithParam<BlockCase> {
 protected:
  support::TempDir dir;
  std::shared_ptr<pc::LoopbackLine> line = std::make_shared<pc::LoopbackLine>();
  std::unique_ptr<support::ResidentFossil> fossil;

  void TearDown() override { fossil.reset(); }
};

TEST_P(TextBlocksTest, EveryByteOnceInOrderAndTheLocalCopyAfterTheText) {
  const BlockCase& c = GetParam();
  support::writeDropFile(dir, 0, [&](kit::DropFileRecord& record) {
    record.setByteAt(kit::DropFileRecord::kComPort, 1);
    if (c.path == Path::fossil) record.setByteAt(kit::DropFileRecord::kPortDriver, 3);
    record.setMinutesLeft(60);
  });
  support::writeHostConfig(dir, 0, [](kit::HostConfigRecord&) {});
  support::MachineRun run{dir.path()};
  if (c.path == Path::uart) run.config.comLines[0] = line;
  const int64_t start = run.config.clock.startLocalMicros;
  if (c.carrierDropsAfter != 0) line->dropCarrierAt(start + c.carrierDropsAfter);
  line->setCts(!c.heldFromTheStart);
  watch = HoldWatch{};
  watch.releaseAt = c.heldFromTheStart && c.carrierDropsAfter == 0 ? start + kSecond : 0;
  heldLine = line;
  const bool onFossil = c.path == Path::fossil;
  const int code = run.run([&] {
    if (onFossil)
      fossil = std::make_unique<support::ResidentFossil>(std::array<std::shared_ptr<pc::LoopbackLine>, 8>{line});
    kit::initialiseUnits();
    kit::kitStartUp();
    machineSystemService = pc::cpu().vector(0x15);
    pc::cpu().setVector(0x15, systemServiceWatchingTheHold);
    for (int i = 0; i < kTexts; ++i) {
      watch.sending = i;
      kit::sendText(textNumber(i));
    }
    watch.sending = -1;
    comm::drainOutput(kit::doorState().callPort, 20 * 18);
    pc::cpu().setVector(0x15, machineSystemService);
  });
  EXPECT_EQ(code, c.exitCode);
  const std::string all = allTexts();
  if (c.exitCode == 0) {
    EXPECT_EQ(line->sent(), all);
  } else {
    // What was queued before the carrier went reached the line, no more.
    EXPECT_LT(line->sent().size(), all.size());
    EXPECT_EQ(line->sent(), all.substr(0, line->sent().size()));
    EXPECT_NE(run.screen().find("No carrier..., Exiting with error level"), std::string::npos) << run.screen();
  }
  if (c.heldFromTheStart) {
    ASSERT_TRUE(watch.heldSeen);
    EXPECT_FALSE(watch.heldTextShown) << "the local copy waits for the whole text to be queued";
    EXPECT_TRUE(watch.earlierTextShown);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TextBlocksTest,
    ::testing::Values(BlockCase{"UartRunsLongerThanTheRoom", Path::uart, false, 0, 0},
                      BlockCase{"FossilRunsLongerThanTheRoom", Path::fossil, false, 0, 0},
                      BlockCase{"UartHeldByCtsMidText", Path::uart, true, 0, 0},
                      BlockCase{"FossilHeldByCtsMidText", Path::fossil, true, 0, 0},
                      BlockCase{"UartCarrierLostWhileHeld", Path::uart, true, 2 * kSecond, 99},
                      BlockCase{"FossilCarrierLostWhileHeld", Path::fossil, true, 2 * kSecond, 99}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

}  // namespace
