// Display files to a caller on the UART and on a FOSSIL driver, far larger
// than the room in the output: the bytes on the line are the file's, with
// its line ends and the More prompts, once and in order; a held output
// holds the file and the local copy of the line waiting for room; a lost
// carrier stops the file and ends the call.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "comm/port_ops.h"
#include "host_files.h"
#include "kit/core/caller_io.h"
#include "kit/core/display_file.h"
#include "kit/core/door_state.h"
#include "kit/core/output_room.h"
#include "kit/core/startup.h"
#include "kit/core/units.h"
#include "machine_harness.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/chips/keyboard.h"
#include "pc/lines/loopback.h"
#include "resident_fossil.h"
#include "screen_rows.h"

namespace {

constexpr int64_t kSecond = 1'000'000;
// Numbered lines of this length, CR LF after each: 62 bytes, so that
// neither the UART's ring nor the driver's buffer ends at a line's end.
constexpr std::size_t kLineLength = 60;
constexpr int kLines = 200;
// What the door sends after the file.
constexpr std::string_view kAfter = "[after]";

std::string numberedLine(int i) {
  std::string line = "<" + std::to_string(i) + ">";
  for (std::size_t k = line.size(); k < kLineLength; ++k) line += static_cast<char>('a' + (i * 7 + k) % 26);
  return line;
}

// A display file and what the caller's line gets of it.
struct Screen {
  std::string file, wire;
  void add(const std::string& inFile, const std::string& onWire) {
    file += inFile;
    wire += onWire;
  }
};

Screen bigScreen() {
  Screen screen;
  for (int i = 0; i < kLines; ++i) screen.add(numberedLine(i) + "\r\n", numberedLine(i) + "\r\n");
  screen.add("\x1B[1;33m" + std::string(300, 'w') + "\r\n", "\x1B[1;33m" + std::string(300, 'w') + "\r\n");
  // An empty line goes out as it is; a CR alone ends a line as CR LF does.
  screen.add("\r\nshort\r", "\r\nshort\r\n");
  // Line feeds alone end no line: longer than the ring, one line.
  std::string lineFeedsOnly;
  for (int i = 0; i < 700; ++i) lineFeedsOnly += "lf only\n";
  screen.add(lineFeedsOnly, lineFeedsOnly);
  screen.add("end", "end\r\n");
  screen.file += "\x1A" "after the Ctrl-Z\r\n";
  return screen;
}

// The last row of the local screen that shows a numbered line.
std::string lastNumberedRow() {
  for (int row = 25; row >= 1; --row)
    if (const std::string shown = support::screenRow(row); !shown.empty() && shown.front() == '<') return shown;
  return "";
}

// The test's view at the multitasker release that every wait for room makes.
struct HoldWatch {
  bool watching = false;
  int64_t releaseAt = 0;  // CTS comes back (0: never)
  bool heldSeen = false;
  std::string lastShownWhenHeld;
};
HoldWatch watch;
pc::InterruptHandler machineSystemService = nullptr;
std::shared_ptr<pc::LoopbackLine> heldLine;

void systemServiceWatchingTheHold(pc::Registers& regs) {
  if (watch.watching && !watch.heldSeen) {
    watch.heldSeen = true;
    watch.lastShownWhenHeld = lastNumberedRow();
  }
  if (watch.releaseAt != 0 && pc::clock().localMicros() >= watch.releaseAt) heldLine->setCts(true);
  machineSystemService(regs);
}

enum class Path { uart, fossil };
enum class Carrier { stays, goneBeforeTheFile, dropsWhileHeld };

class DisplayOnTheLine {
 public:
  support::TempDir dir;
  std::shared_ptr<pc::LoopbackLine> line = std::make_shared<pc::LoopbackLine>();
  std::string screenAfter;

  // Shows the file BIG with More as given to a caller on the path; keys
  // typed answer the prompts. The exit code.
  int show(Path path, const std::string& file, bool more, uint16_t screenLength, const std::string& typed,
           bool heldFromTheStart, Carrier carrier) {
    dir.write("BIG", file);
    support::writeDropFile(dir, 0, [&](kit::DropFileRecord& record) {
      record.setByteAt(kit::DropFileRecord::kComPort, 1);
      if (path == Path::fossil) record.setByteAt(kit::DropFileRecord::kPortDriver, 3);
      record.setMinutesLeft(60);
      record.setWordAt(kit::DropFileRecord::kScreenLength, screenLength);
    });
    support::writeHostConfig(dir, 0, [](kit::HostConfigRecord&) {});
    support::MachineRun run{dir.path()};
    if (path == Path::uart) run.config.comLines[0] = line;
    const int64_t start = run.config.clock.startLocalMicros;
    if (carrier == Carrier::dropsWhileHeld) line->dropCarrierAt(start + 2 * kSecond);
    line->setCts(!heldFromTheStart);
    watch = HoldWatch{};
    watch.releaseAt = heldFromTheStart && carrier == Carrier::stays ? start + kSecond : 0;
    heldLine = line;
    std::unique_ptr<support::ResidentFossil> fossil;
    const int code = run.run([&] {
      if (path == Path::fossil)
        fossil = std::make_unique<support::ResidentFossil>(std::array<std::shared_ptr<pc::LoopbackLine>, 8>{line});
      kit::initialiseUnits();
      kit::kitStartUp();
      machineSystemService = pc::cpu().vector(0x15);
      pc::cpu().setVector(0x15, systemServiceWatchingTheHold);
      for (char ch : typed) pc::keyboard().push(support::keys::character(ch));
      if (carrier == Carrier::goneBeforeTheFile) {
        line->setCarrier(false);
        // Gone as the port sees it: the UART takes the line's change at a delivery.
        while (comm::carrierDetected(kit::doorState().callPort)) kit::giveUpTimeSlice();
      }
      watch.watching = true;
      kit::showDisplayFile("BIG", more);
      watch.watching = false;
      kit::sendText(kAfter);
      comm::drainOutput(kit::doorState().callPort, 20 * 18);
      pc::cpu().setVector(0x15, machineSystemService);
    });
    fossil.reset();
    screenAfter = run.screen();
    return code;
  }
};

struct HoldCase {
  const char* name;
  Path path;
  bool heldFromTheStart;  // CTS low until a second into the call
  Carrier carrier;
  int exitCode;
};
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class DisplayBlocksTest : public ::testing::TestWithParam<HoldCase>, public DisplayOnTheLine {};

TEST_P(DisplayBlocksTest, TheFileOnTheLineAsItWouldGoCharacterByCharacter) {
  const HoldCase& c = GetParam();
  const Screen screen = bigScreen();
  EXPECT_EQ(show(c.path, screen.file, false, 25, "", c.heldFromTheStart, c.carrier), c.exitCode);
  const std::string& sent = line->sent();
  switch (c.carrier) {
    case Carrier::stays: EXPECT_EQ(sent, screen.wire + std::string(kAfter)); break;
    case Carrier::goneBeforeTheFile:
      EXPECT_EQ(sent, "");
      EXPECT_EQ(screenAfter.find("<0>"), std::string::npos) << "nothing of the file is shown";
      break;
    case Carrier::dropsWhileHeld:
      EXPECT_LT(sent.size(), screen.wire.size());
      EXPECT_EQ(sent, screen.wire.substr(0, sent.size()));
      break;
  }
  if (c.exitCode == 99)
    EXPECT_NE(screenAfter.find("No carrier..., Exiting with error level 99."), std::string::npos) << screenAfter;
  if (c.heldFromTheStart) {
    ASSERT_TRUE(watch.heldSeen);
    // The line that waits for room is shown once it is all queued: the
    // screen then ends in whole lines.
    EXPECT_EQ(watch.lastShownWhenHeld.size(), kLineLength) << watch.lastShownWhenHeld;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DisplayBlocksTest,
    ::testing::Values(HoldCase{"UartFileLongerThanTheRing", Path::uart, false, Carrier::stays, 0},
                      HoldCase{"FossilFileLongerThanTheBuffer", Path::fossil, false, Carrier::stays, 0},
                      HoldCase{"UartHeldByCts", Path::uart, true, Carrier::stays, 0},
                      HoldCase{"FossilHeldByCts", Path::fossil, true, Carrier::stays, 0},
                      HoldCase{"UartCarrierGoneBeforeTheFile", Path::uart, false, Carrier::goneBeforeTheFile, 99},
                      HoldCase{"FossilCarrierGoneBeforeTheFile", Path::fossil, false,
                               Carrier::goneBeforeTheFile, 99},
                      HoldCase{"UartCarrierLostWhileHeld", Path::uart, true, Carrier::dropsWhileHeld, 99},
                      HoldCase{"FossilCarrierLostWhileHeld", Path::fossil, true, Carrier::dropsWhileHeld, 99}),
    [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

class DisplayMoreTest : public ::testing::TestWithParam<Path>, public DisplayOnTheLine {};

TEST_P(DisplayMoreTest, PromptsComeBetweenTheLinesOnTheLine) {
  std::string file, lines1To4, lines5To8;
  for (int i = 1; i <= 10; ++i) file += "L" + std::to_string(i) + "\r\n";
  for (int i = 1; i <= 4; ++i) lines1To4 += "L" + std::to_string(i) + "\r\n";
  for (int i = 5; i <= 8; ++i) lines5To8 += "L" + std::to_string(i) + "\r\n";
  const std::string prompt = "\x1B[sMore [Y/n] >";
  // Enter goes on from the saved position; n ends the file with a line end.
  EXPECT_EQ(show(GetParam(), file, true, 5, "\rn", false, Carrier::stays), 0);
  EXPECT_EQ(line->sent(), lines1To4 + prompt + "\x1B[u" + lines5To8 + prompt + "\r\n" + std::string(kAfter));
}

INSTANTIATE_TEST_SUITE_P(Paths, DisplayMoreTest, ::testing::Values(Path::uart, Path::fossil),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return std::string(info.param == Path::uart ? "Uart" : "Fossil");
                         });

}  // namespace
