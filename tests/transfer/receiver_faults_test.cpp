// The receiver on a faulty line: lrzsz's sz through the fault relay (drops,
// flipped bits, duplicated bytes, a stall, a cut, or nothing) to the kit's
// receiver. Whatever the line does, the file under its own name is whole
// or absent, both ends end, and no run hangs. bench_zmodem_receive_faults
// runs a hundred seeds; this runs a few, at once, each in a child process
// of its own (a process has one machine) that tells its result in its exit
// code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine_harness.h"
#include "relay_runs.h"

namespace {

constexpr uint32_t kSeeds = 12;
// A child's exit code: its findings as bits above a base that no crash or
// sanitizer report exits with.
constexpr int kResultBase = 64, kEnded = 1, kConsistent = 2, kWhole = 4;

int runSeed(uint32_t seed, const std::string& dir) {
  const std::string root = dir + "/run" + std::to_string(seed);
  if (mkdir(root.c_str(), 0755) != 0) return 0;
  const transfer_test::ReceiveRun run = transfer_test::szToKitThroughRelay(seed, root);
  return kResultBase | (run.ended ? kEnded : 0) | (run.consistent ? kConsistent : 0) | (run.whole ? kWhole : 0);
}

TEST(ReceiverFaultsTest, EveryFileIsWholeOrAbsentAndEveryRunEnds) {
  using namespace transfer_test;
  if (access(kSz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  support::TempDir dir;
  std::vector<std::pair<uint32_t, pid_t>> children;
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(runSeed(seed, dir.path()));
    children.emplace_back(seed, child);
  }
  uint32_t whole = 0, clean = 0, cleanWhole = 0;
  for (auto [seed, child] : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "seed " << seed << " ended by signal " << WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    ASSERT_EQ(code & ~(kEnded | kConsistent | kWhole), kResultBase) << "seed " << seed << " exited with " << code;
    EXPECT_TRUE(code & kEnded) << "seed " << seed << " hung";
    EXPECT_TRUE(code & kConsistent) << "seed " << seed << " left a damaged file under its name";
    whole += (code & kWhole) != 0;
    // A clean line (seed 0 of every six) must bring the file whole.
    if (seed % 6 == 0) {
      ++clean;
      cleanWhole += (code & kWhole) != 0;
    }
  }
  EXPECT_EQ(cleanWhole, clean);
  std::printf("%u of %u files arrived whole\n", whole, kSeeds);
}

}  // namespace
