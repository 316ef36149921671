// Two nodes of one BBS run the built door on one host directory, and their
// callers press Enter at the same moment: both doors write the logon batch
// file and their host files back, one after the other.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <array>
#include <memory>

#include "door_files.h"
#include "machine_harness.h"
#include "process.h"
#include "tcp_caller.h"

namespace {

using support::TcpCaller;
using support::TempDir;

constexpr int kNodes = 2;
constexpr int kRounds = 40;
// A drop file's time before a round, so that its write-back shows.
constexpr time_t kOldTime = 946684800;  // 2000-01-01

class TwoNodesTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::array<int, kNodes> listeners{-1, -1};
  std::array<int, kNodes> ports{};

  void SetUp() override {
    support::writeDoorSetup(dir, 60, true);
    for (int node = 1; node <= kNodes; ++node) {
      dir.write(dropFile(node), dir.read("bbs/PCEDOOR.DA0"));
      dir.write("bbs/EXPRESS.CF" + std::to_string(node), dir.read("bbs/EXPRESS.CF0"));
      listeners[node - 1] = support::listenOnLoopback(ports[node - 1]);
      ASSERT_GE(listeners[node - 1], 0);
    }
  }
  void TearDown() override {
    for (int fd : listeners)
      if (fd >= 0) close(fd);
  }

  static std::string dropFile(int node) { return "bbs/PCEDOOR.DA" + std::to_string(node); }
  static std::string screenFile(int node) { return "screen" + std::to_string(node) + ".txt"; }

  // Node n's door, which calls back the test's listener as its caller.
  std::unique_ptr<support::BackgroundProcess> startNode(int node) {
    return std::make_unique<support::BackgroundProcess>(
        support::doorBinary(), std::vector<std::string>{"-N" + std::to_string(node)}, dir.file("door"),
        std::vector<std::string>{"PCEXPRESS=" + dir.file("bbs"), "TESSEL_CONSOLE=headless",
                                 "TESSEL_SCREEN_DUMP=" + dir.file(screenFile(node)),
                                 "TESSEL_COM1=tcp:127.0.0.1:" + std::to_string(ports[node - 1])});
  }

  time_t modified(const std::string& name) {
    struct stat st {};
    return stat(dir.file(name).c_str(), &st) == 0 ? st.st_mtime : 0;
  }
};

TEST_F(TwoNodesTest, CallersPressingEnterTogetherBothGetTheirBatchFile) {
  const std::string fast = dir.read("door/KELD!MOR.FST");
  const std::string slow = dir.read("door/KELD!MOR.SLW");
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::remove(dir.file("bbs/LOGONALL.BAT").c_str());
    std::vector<std::unique_ptr<support::BackgroundProcess>> doors;
    std::vector<TcpCaller> callers;
    for (int node = 1; node <= kNodes; ++node) {
      const utimbuf old{kOldTime, kOldTime};
      ASSERT_EQ(utime(dir.file(dropFile(node)).c_str(), &old), 0);
      doors.push_back(startNode(node));
      callers.push_back(TcpCaller::acceptedOn(listeners[node - 1]));
      ASSERT_TRUE(callers.back().connected());
      ASSERT_TRUE(callers.back().waitFor("[FAST]")) << callers.back().received();
    }
    // Node 1 takes the fast logon, node 2 the slow one.
    callers[1].send("\x1B[C");
    ASSERT_TRUE(callers[1].waitFor("[SLOW]")) << callers[1].received();
    for (TcpCaller& caller : callers) caller.send("\r");

    for (int node = 1; node <= kNodes; ++node) {
      SCOPED_TRACE("node " + std::to_string(node));
      EXPECT_EQ(doors[node - 1]->wait(), 0);
      const std::string screen = dir.read(screenFile(node));
      EXPECT_EQ(screen.find("intercepted a run-time error"), std::string::npos) << screen;
      EXPECT_NE(modified(dropFile(node)), kOldTime) << "the drop file is written back";
    }
    // Written by one node after the other, never by both at once.
    const std::string batch = dir.read("bbs/LOGONALL.BAT");
    EXPECT_TRUE(batch == fast || batch == slow) << batch;
    if (HasFailure()) break;
  }
}

}  // namespace
