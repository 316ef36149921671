// The built door on a line that waits for its caller (a listening TCP port,
// a pseudo-terminal) that never comes: whatever ends the door before it
// opens its port (the help screen, local mode, a bad switch, no drop file)
// shows at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "door_files.h"
#include "machine_harness.h"
#include "process.h"
#include "tcp_port.h"

namespace {

// Far beyond what the door needs on a loaded machine; only a door that
// waits for its caller reaches it.
constexpr double kPatienceSeconds = 30;

TEST(WaitingLineTest, DoorThatNeverOpensItsPortDoesNotWaitForTheCaller) {
  support::TempDir dir;
  support::writeDoorSetup(dir, 60, true);
  // Neither layout: the door offers no choice and ends at once, in local
  // mode as remote.
  dir.write("door/KELD!MOR.CFG", "X\r\n0\r\n");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* shown;
  } cases[] = {
      {{"-?"}, 0, " -N  Node number switch"},
      {{"-L"}, 0, ""},
      {{"X"}, 1, "ERROR #1 Unknown or incorrect argument on command line."},
      {{"-N7"}, 0, "NO DROPFiLE FOUND..."},
  };
  for (const std::string& line :
       {"tcp-listen:127.0.0.1:" + std::to_string(support::freeTcpPort()) + ",raw", "pty:" + dir.file("com1")}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(line + " " + c.args[0]);
      std::remove(dir.file("screen.txt").c_str());
      support::ProcessResult result =
          support::runProcess(support::doorBinary(), c.args, dir.file("door"),
                              {"PCEXPRESS=" + dir.file("bbs"), "TESSEL_CONSOLE=headless",
                               "TESSEL_SCREEN_DUMP=" + dir.file("screen.txt"), "TESSEL_COM1=" + line},
                              kPatienceSeconds);
      EXPECT_EQ(result.exitCode, c.exitCode);
      EXPECT_NE(dir.read("screen.txt").find(c.shown), std::string::npos) << dir.read("screen.txt");
    }
  }
}

}  // namespace
