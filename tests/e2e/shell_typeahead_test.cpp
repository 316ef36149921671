// The built door on a sysop's terminal (tmux) with a caller over TCP: what
// the caller types while the sysop is in the DOS shell is discarded when
// the shell ends, on the UART and through the FOSSIL driver alike, and what
// the caller types afterwards counts.
#include <gtest/gtest.h>

#include <string>

#include "door_files.h"
#include "kit/core/host_records.h"
#include "machine_harness.h"
#include "process.h"
#include "tcp_caller.h"
#include "tcp_port.h"
#include "tmux_session.h"

namespace {

using support::TcpCaller;
using support::TmuxSession;

enum class Driver { uart, fossil };

constexpr char kFossilDriverKind = 3;

class ShellTypeaheadTest : public ::testing::TestWithParam<Driver> {
 protected:
  support::TempDir dir;
  int port = support::freeTcpPort();

  std::string doorCommand() const {
    support::writeDoorSetup(dir, 60, true);
    std::string settings = "SHELL=/bin/sh COMSPEC=C:\\\\COMMAND.COM ";
    if (GetParam() == Driver::fossil) {
      std::string drop = dir.read("bbs/PCEDOOR.DA0");
      drop[kit::DropFileRecord::kPortDriver] = kFossilDriverKind;
      dir.write("bbs/PCEDOOR.DA0", drop);
      settings += "TESSEL_FOSSIL=on ";
    }
    return support::sysopDoorCommand(dir, port, settings);
  }
};

TEST_P(ShellTypeaheadTest, KeysTypedDuringTheShellAreDiscardedAndLaterOnesCount) {
  TmuxSession session(doorCommand());
  TcpCaller caller(port);
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  ASSERT_TRUE(session.waitFor("[FAST]")) << session.screen();
  session.press("M-j");
  ASSERT_TRUE(session.waitFor("Type \"EXIT\" to return to TESSEL Version 2.66")) << session.screen();
  ASSERT_TRUE(caller.waitFor("SysOp has left the building...")) << caller.received();
  // The caller asks "anyone there?": Right, then Enter.
  caller.send("\x1B[C\r");
  // A command's round trip in the shell: the caller's bytes have long
  // reached the door's host by its end.
  session.press("-l 'echo SHELL-$((6 * 7))'");
  session.press("Enter");
  ASSERT_TRUE(session.waitFor("SHELL-42")) << session.screen();
  session.press("-l exit");
  session.press("Enter");
  ASSERT_TRUE(caller.waitFor("Thnx for waiting.")) << caller.received();
  EXPECT_FALSE(dir.exists("bbs/LOGONALL.BAT")) << "no choice was made";
  // The caller's next Enter makes the choice, which is still FAST.
  caller.send("\r");
  ASSERT_TRUE(session.waitFor("EXIT=0")) << session.screen();
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "FAST 1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ShellTypeaheadTest, ::testing::Values(Driver::uart, Driver::fossil),
                         [](const auto& info) { return info.param == Driver::uart ? "Uart" : "Fossil"; });

}  // namespace
