// Keys typed on the sysop's terminal beyond what the keyboard buffer holds
// wait in the terminal, and the machine's idle wait does not spin on them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "patience.h"
#include "pc/chips/keyboard.h"
#include "pc/board/machine.h"
#include "pc/board/power_on.h"
#include "sysop_terminal.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Idle calls made for the given time.
int idleCallsFor(milliseconds span) {
  int calls = 0;
  for (auto start = steady_clock::now(); steady_clock::now() - start < span; ++calls) pc::idle();
  return calls;
}

TEST(TypeAheadTest, IdleCallsSleepWhileKeysWaitForRoomAndAllOfThemArrive) {
  support::SysopTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  pc::MachineConfig config = support::terminalMachineConfig();
  config.clock = pc::ClockConfig{};  // the host's: an idle call waits in poll()
  pc::resetMachine(config);
  const std::string burst = "abcdefghijklmnopqrstuvwxyz0123456789";
  terminal.type(burst);
  ASSERT_TRUE(support::waitUntil([] {
    pc::idle();
    return pc::keyboard().full();
  }));
  // Once the burst after input is over, an idle call sleeps until the next
  // tick (55 ms): a handful of calls in a third of a second, where a wait
  // that wakes for the keys still in the terminal makes thousands.
  idleCallsFor(milliseconds(100));
  EXPECT_LT(idleCallsFor(milliseconds(330)), 100);

  std::string typed;
  ASSERT_TRUE(support::waitUntil([&] {
    while (auto key = pc::keyboard().pop()) typed += static_cast<char>(key->character);
    pc::idle();
    return typed.size() >= burst.size();
  }));
  EXPECT_EQ(typed, burst);
  terminal.finish();
}

}  // namespace
