// The sender recovers from a damaging line about as often as lrzsz's sz:
// the same seeds through the fault relay (the same drops, flipped bits and
// duplicated bytes) to the same rz, for both. bench_zmodem_faults makes the
// full measurement; this runs a few seeds of it.
//
// The seeds run at once, each in a child process of its own (a process
// has one machine), which tells its two results in its exit code: the
// test then takes about as long as its slowest seed.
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
// The sender must complete at least this share of what sz completes. It
// completes as many as sz on most runs; the margin keeps a loaded
// machine's slower runs from failing the test.
constexpr uint32_t kShareNumerator = 4, kShareDenominator = 5;

// A child's exit code: which of the two completed, above a base that no
// crash or sanitizer report exits with.
constexpr int kResultBase = 100, kKitDone = 1, kSzDone = 2;

int runSeed(uint32_t seed, const std::string& dir) {
  using namespace transfer_test;
  const std::string kitRoot = dir + "/kit" + std::to_string(seed);
  const std::string szRoot = dir + "/sz" + std::to_string(seed);
  if (mkdir(kitRoot.c_str(), 0755) != 0 || mkdir(szRoot.c_str(), 0755) != 0) return 0;
  return kResultBase | (kitThroughRelay(seed, kitRoot) ? kKitDone : 0) |
         (szThroughRelay(seed, szRoot) ? kSzDone : 0);
}

TEST(FaultRecoveryTest, TheSenderCompletesNearlyAsOftenAsSz) {
  using namespace transfer_test;
  if (access(kRz, X_OK) != 0 || access(kSz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  support::TempDir dir;
  std::vector<std::pair<uint32_t, pid_t>> children;
  for (uint32_t index = 0; index < kSeeds; ++index) {
    const uint32_t seed = damagingSeed(index);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(runSeed(seed, dir.path()));
    children.emplace_back(seed, child);
  }
  uint32_t kit = 0, sz = 0;
  for (auto [seed, child] : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "seed " << seed << " ended by signal " << WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    ASSERT_EQ(code & ~(kKitDone | kSzDone), kResultBase) << "seed " << seed << " exited with " << code;
    const int done = code & (kKitDone | kSzDone);
    kit += (done & kKitDone) != 0;
    sz += (done & kSzDone) != 0;
    std::printf("seed %u: sender %s, sz %s\n", seed, done & kKitDone ? "done" : "failed",
                done & kSzDone ? "done" : "failed");
  }
  EXPECT_GE(kit * kShareDenominator, sz * kShareNumerator) << "the sender " << kit << ", sz " << sz;
}

}  // namespace
