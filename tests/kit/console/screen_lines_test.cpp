// The local screen's height switch on each adapter: the tall mode where
// the adapter has one, 25 lines again otherwise, the window to the last
// row with or without the bar.
#include "kit/console/screen_lines.h"

#include <gtest/gtest.h>

#include "kit/console/status_pages.h"
#include "kit/core/door_state.h"
#include "local_kit.h"
#include "machine_harness.h"
#include "pc/board/machine_config.h"
#include "pc/chips/video.h"
#include "pc/io/io.h"
#include "pc/runtime/crt.h"

namespace {

TEST(ScreenLinesTest, TheAdapterDecidesTheHeight) {
  using Kind = pc::MachineConfig::VideoKind;
  struct Case {
    const char* name;
    Kind kind;
    int firstRows, secondRows;  // after one switch, after two
    uint8_t mode;
  };
  const Case cases[] = {
      {"VGA", Kind::vga, 50, 25, pc::kModeColour80},
      {"EGA", Kind::ega, 43, 25, pc::kModeColour80},
      {"CGA", Kind::cga, 25, 25, pc::kModeColour80},
      {"MDA", Kind::mono, 25, 25, pc::kModeMono},
  };
  for (const Case& c : cases) {
    for (bool bar : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (bar ? " with the bar" : ""));
      support::TempDir dir;
      support::MachineRun run{dir.path()};
      run.config.video = c.kind;
      run.startMachine();
      support::initialiseLocalKit();
      kit::DoorState& state = kit::doorState();
      state.timeLimitChecking = false;
      state.monochrome = c.kind == Kind::mono;
      if (bar) kit::showStatusPage(8);
      for (int rows : {c.firstRows, c.secondRows}) {
        kit::toggleScreenLines();
        EXPECT_EQ(pc::video().rows(), rows);
        EXPECT_EQ(pc::video().mode(), c.mode);
        EXPECT_EQ(state.tallScreen, rows != 25);
        EXPECT_EQ(pc::crt().windowTop(), bar ? 3 : 1);
        EXPECT_EQ(pc::crt().windowBottom(), rows);
        EXPECT_EQ(pc::video().charAt(2, 0), bar ? 'F' : ' ') << "the bar is drawn again";
      }
    }
  }
}

}  // namespace
