// The sender to rz through a relay that damages the line (seeded drops,
// bit flips, duplicates, a stall or a cut): in every run the file either
// arrives byte-identical or the transfer fails on both sides, the sender
// with one of its outcomes; no run hangs and none leaves a wrong file
// reported as sent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "machine_harness.h"
#include "zmodem_link.h"

namespace {

constexpr const char* kRz = "/usr/bin/rz";
constexpr int kRuns = 100;
// Short waits, so that a run that recovers by time-outs stays short: the
// line here answers within milliseconds.
constexpr uint16_t kHandshakeTicks = 18, kTransmitTicks = 18, kFinalTicks = 9;
// rz's own time-out, in tenths of a second.
constexpr const char* kRzTimeout = "10";
// A run still going after this has hung (a loaded machine takes seconds).
constexpr auto kRunPatience = std::chrono::seconds(40);

// Outcomes of a failed batch the sender may give.
const std::set<uint16_t> kFailures{9902, 9934, 9915, 2921, 2923};

std::chrono::steady_clock::time_point runDeadline;
comm::PortRecord* runPort = nullptr;
bool hung = false;

// The caller's abort: the line has dropped, or the run has hung.
bool lineGoneOrHung() {
  if (std::chrono::steady_clock::now() > runDeadline) hung = true;
  return hung || !comm::carrierDetected(runPort);
}

TEST(FaultTest, EveryRunArrivesWholeOrFailsCleanly) {
  if (access(kRz, X_OK) != 0) GTEST_SKIP() << "rz is not installed (tools/setup.sh installs it)";
  int arrived = 0;
  for (uint32_t seed = 0; seed < kRuns; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    support::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("in").c_str(), 0755), 0);
    std::mt19937 random(seed);
    std::string content(2000 + random() % 12000, '\0');
    for (char& byte : content) byte = static_cast<char>(random());
    dir.write("out/FILE.DAT", content);

    transfer_test::ZmodemLink link(dir.file("out"));
    ASSERT_TRUE(link.ready());
    link.startReceiver(TESSEL_BIN_DIR "/fault_relay", {std::to_string(seed), kRz, "-q", "-t", kRzTimeout},
                       dir.file("in"));
    runPort = link.port;
    runDeadline = std::chrono::steady_clock::now() + kRunPatience;
    hung = false;
    comm::setAbortFunction(link.port, lineGoneOrHung);
    uint16_t outcome = link.send("FILE.DAT", [](transfer::ZmodemRecord& zm) {
      zm.protocol->handshakeTimeout = kHandshakeTicks;
      zm.protocol->transmitTimeout = kTransmitTicks;
      zm.finalTimeout = kFinalTicks;
    });
    int rzExit = link.receiverExit();
    EXPECT_FALSE(hung);
    std::string received = dir.file("in/file.dat");
    bool whole = std::filesystem::exists(received) && dir.read("in/file.dat") == content;
    if (outcome == 0 || rzExit == 0) {
      // Either side reporting success means the file is there, whole.
      EXPECT_TRUE(whole) << "outcome " << outcome << ", rz " << rzExit;
      arrived += whole;
    } else {
      EXPECT_TRUE(kFailures.count(outcome)) << "outcome " << outcome;
    }
  }
  // The damage is light enough that most runs recover.
  EXPECT_GT(arrived, kRuns / 2);
  std::printf("%d of %d runs arrived whole\n", arrived, kRuns);
}

}  // namespace
