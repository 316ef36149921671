// A headless node watched by the sysop: the door built and run as a BBS
// runs it, a caller on TCP, and tessel-monitor in tmux attached to the
// door's monitor socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "caller_terminal.h"
#include "door_files.h"
#include "kit/core/host_records.h"
#include "machine_harness.h"
#include "patience.h"
#include "process.h"
#include "tcp_caller.h"
#include "tcp_port.h"
#include "tmux_session.h"

namespace {

std::string monitorBinary() { return std::string(TESSEL_BIN_DIR) + "/tessel-monitor"; }

// A connection to the Unix socket at path; -1 when none is made.
int connectToSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The text with the line ends at its end taken off.
std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of('\n') + 1);
  return text;
}

// What the caller's terminal shows of everything the door sent.
std::string callerScreen(const support::TcpCaller& caller) {
  support::CallerTerminal terminal;
  terminal.receive(caller.received());
  return trimmed(terminal.screen());
}

// The minutes the counts page of the bar shows ("Min [ 60]"); -1 when it
// is not shown.
int shownMinutes(const std::string& screen) {
  std::size_t at = screen.find("Min [");
  if (at == std::string::npos) return -1;
  return std::atoi(screen.c_str() + at + 5);
}

class MonitorTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  int port = support::freeTcpPort();
  std::string socketPath = dir.file("node1.sock");

  std::unique_ptr<support::BackgroundProcess> startDoor() {
    support::writeDoorSetup(dir, 60, true);
    return std::make_unique<support::BackgroundProcess>(
        support::doorBinary(), std::vector<std::string>{}, dir.file("door"),
        std::vector<std::string>{"PCEXPRESS=" + dir.file("bbs"),
                                 "TESSEL_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw",
                                 "TESSEL_CONSOLE=monitor:" + socketPath});
  }
  std::string monitorCommand() const {
    return "TERM=tmux-256color " + monitorBinary() + " " + socketPath +
           "; echo MONITOR=$?; exec sleep infinity";
  }
};

TEST_F(MonitorTest, TheSysopWatchesTheCallTypesHotKeysAndDetachesWhileItGoesOn) {
  auto door = startDoor();
  support::TcpCaller caller(port);
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  struct stat status {};
  ASSERT_EQ(lstat(socketPath.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  support::TmuxSession monitor(monitorCommand());
  ASSERT_TRUE(monitor.waitFor("[FAST]")) << monitor.screen();
  // The same characters at the same places as on the caller's screen.
  EXPECT_TRUE(support::waitUntil([&] {
    caller.take();
    return trimmed(monitor.screen()) == callerScreen(caller);
  })) << monitor.screen()
      << "\n----\n"
      << callerScreen(caller);

  // The listing finds the node.
  std::string listing = support::shell(monitorBinary() + " --list " + dir.path());
  EXPECT_NE(listing.find(socketPath + "  keldmor (pid "), std::string::npos) << listing;
  EXPECT_NE(listing.find("1 watching"), std::string::npos) << listing;

  // The sysop's hot keys: F1 shows the bar, F2 its counts, Shift+Up a minute more.
  monitor.press("F1");
  ASSERT_TRUE(monitor.waitFor("User [JOHN DOE")) << monitor.screen();
  monitor.press("F2");
  ASSERT_TRUE(monitor.waitFor("Min [")) << monitor.screen();
  const int before = shownMinutes(monitor.screen());
  monitor.press("S-Up");
  ASSERT_TRUE(support::waitUntil([&] { return shownMinutes(monitor.screen()) >= before + 1; }))
      << monitor.screen();
  caller.take();
  EXPECT_EQ(caller.received().find("JOHN DOE"), std::string::npos) << "the bar never reaches the caller";

  // Detaching leaves the call going: the caller still picks the logon.
  monitor.press("C-]");
  ASSERT_TRUE(monitor.waitFor("MONITOR=0")) << monitor.screen();
  EXPECT_NE(monitor.screen().find("detached from " + socketPath), std::string::npos) << monitor.screen();
  EXPECT_TRUE(door->running());
  caller.send("\x1b[C");
  ASSERT_TRUE(caller.waitFor("[SLOW]")) << caller.received();
  caller.send("\r");
  EXPECT_EQ(door->wait(), 0);
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
  const std::string written = dir.read("bbs/PCEDOOR.DA0");
  ASSERT_EQ(written.size(), kit::DropFileRecord::kSize);
  kit::DropFileRecord drop;
  std::copy(written.begin(), written.end(), drop.bytes());
  // A minute more; a clock minute may have passed meanwhile.
  EXPECT_GE(drop.minutesLeft(), 60);
  EXPECT_LE(drop.minutesLeft(), 61);
  EXPECT_NE(lstat(socketPath.c_str(), &status), 0) << "the socket goes with the door";
}

TEST_F(MonitorTest, AMonitorTellsWhenTheDoorEndsAndRefusesWhatIsNoDoor) {
  auto door = startDoor();
  support::TcpCaller caller(port);
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  support::TmuxSession monitor(monitorCommand());
  ASSERT_TRUE(monitor.waitFor("[FAST]")) << monitor.screen();
  caller.send("\r");
  EXPECT_EQ(door->wait(), 0);
  ASSERT_TRUE(monitor.waitFor("MONITOR=0")) << monitor.screen();
  EXPECT_NE(monitor.screen().find("has ended"), std::string::npos) << monitor.screen();

  // Nothing listens at the path any more.
  support::TmuxSession late(monitorCommand());
  ASSERT_TRUE(late.waitFor("MONITOR=1")) << late.screen();
  EXPECT_NE(late.screen().find("cannot attach to " + socketPath), std::string::npos) << late.screen();
}

// Before its caller is there the door already serves its screen: the
// listing finds it, a viewer attaches and watches the call from its start.
TEST_F(MonitorTest, ADoorWaitingForItsCallerServesItsScreenMeanwhile) {
  auto door = startDoor();
  struct stat status {};
  ASSERT_TRUE(support::waitUntil([&] { return lstat(socketPath.c_str(), &status) == 0; }));
  std::string listing = support::shell(monitorBinary() + " --list " + dir.path() + " 2>&1");
  EXPECT_NE(listing.find(socketPath + "  keldmor (pid "), std::string::npos) << listing;
  support::TmuxSession monitor(monitorCommand());
  EXPECT_TRUE(support::waitUntil([&] {
    listing = support::shell(monitorBinary() + " --list " + dir.path() + " 2>&1");
    return listing.find("1 watching") != std::string::npos;
  })) << listing;

  support::TcpCaller caller(port);
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  ASSERT_TRUE(monitor.waitFor("[FAST]")) << monitor.screen();
  caller.send("\r");
  EXPECT_EQ(door->wait(), 0);
}

// Connections that never say a word, as many as the door takes: a
// viewer still gets in, and the silent ones are dropped before long.
TEST_F(MonitorTest, SilentConnectionsKeepNoViewerOutAndAreDropped) {
  auto door = startDoor();
  support::TcpCaller caller(port);
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  std::vector<int> silent;
  for (int i = 0; i < 32; ++i) silent.push_back(connectToSocket(socketPath));
  ASSERT_EQ(std::count(silent.begin(), silent.end(), -1), 0);

  support::TmuxSession monitor(monitorCommand());
  ASSERT_TRUE(monitor.waitFor("[FAST]")) << monitor.screen();
  for (int fd : silent) {
    pollfd closed{fd, POLLIN, 0};
    char byte;
    EXPECT_TRUE(poll(&closed, 1, support::kPatienceMillis) == 1 && read(fd, &byte, 1) == 0);
    close(fd);
  }
  caller.send("\x1b[C");
  ASSERT_TRUE(monitor.waitFor("[SLOW]")) << monitor.screen();
  caller.send("\r");
  EXPECT_EQ(door->wait(), 0);
}

}  // namespace
