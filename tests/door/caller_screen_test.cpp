// The local screen shows what the caller's ANSI terminal shows, cell for
// cell, character and colour: the door run in-process with the caller on a
// loopback line behind COM1.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "caller_terminal.h"
#include "door/logon_mode.h"
#include "door_files.h"
#include "machine_harness.h"
#include "pc/lines/loopback.h"
#include "pc/chips/video.h"

namespace {

TEST(CallerScreenTest, LocalScreenMatchesTheCallersTerminalCellForCell) {
  support::TempDir dir;
  support::writeDoorSetup(dir, 60, true);
  // The demo's screen, which uses every colour.
  std::filesystem::copy_file(std::string(TESSEL_SOURCE_DIR) + "/examples/host/door/KELD!MOR.ANS",
                             dir.file("door/KELD!MOR.ANS"), std::filesystem::copy_options::overwrite_existing);
  auto line = std::make_shared<pc::LoopbackLine>();
  support::MachineRun run{dir.file("door")};
  // Right, then Enter, once the door waits.
  line->peerSendsAt(run.config.clock.startLocalMicros + 1'000'000, "\x1B[C\r");
  run.env("PCEXPRESS", dir.file("bbs"));
  run.config.comLines[0] = line;
  ASSERT_EQ(run.run([] { door::logonModeMain(); }), 0);
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");

  support::CallerTerminal caller;
  caller.receive(line->sent());
  const pc::Video& video = pc::video();
  int differences = 0;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      uint8_t ch = video.charAt(column, row), attr = video.attrAt(column, row);
      // A blank shows no foreground: compare only what can be seen.
      bool blank = ch == ' ' || ch == 0;
      if (caller.characterAt(column, row) != (ch == 0 ? ' ' : ch) ||
          (blank ? (caller.attributeAt(column, row) & 0x70) != (attr & 0x70)
                 : caller.attributeAt(column, row) != attr)) {
        if (++differences <= 5)
          ADD_FAILURE() << "row " << row + 1 << " column " << column + 1 << ": local " << int(ch) << "/" << std::hex
                        << int(attr) << ", caller " << std::dec << int(caller.characterAt(column, row)) << "/"
                        << std::hex << int(caller.attributeAt(column, row));
      }
    }
  }
  EXPECT_EQ(differences, 0);
  // The chosen label in bright white on blue, as the caller sees it too.
  EXPECT_EQ(caller.attributeAt(61, 2), 0x1F);
  EXPECT_EQ(video.attrAt(61, 2), 0x1F);
}

}  // namespace
