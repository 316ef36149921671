// The sender recovers from a damaging line about as often as lrzsz's sz:
// the same seeds through the fault relay (the same drops, flipped bits and
// duplicated bytes) to the same rz, for both. bench_zmodem_faults makes the
// full measurement; this runs a few seeds of it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "machine_harness.h"
#include "relay_runs.h"

namespace {

constexpr uint32_t kSeeds = 12;
// The sender must complete at least this share of what sz completes. It
// completes nine in ten now and did two in three before it waited for
// acknowledgements after going back; the margin keeps a loaded machine's
// slower runs from failing the test.
constexpr uint32_t kShareNumerator = 4, kShareDenominator = 5;

TEST(FaultRecoveryTest, TheSenderCompletesNearlyAsOftenAsSz) {
  using namespace transfer_test;
  if (access(kRz, X_OK) != 0 || access(kSz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  support::TempDir dir;
  uint32_t kit = 0, sz = 0;
  for (uint32_t index = 0; index < kSeeds; ++index) {
    const uint32_t seed = damagingSeed(index);
    const std::string kitRoot = dir.file("kit" + std::to_string(seed));
    const std::string szRoot = dir.file("sz" + std::to_string(seed));
    ASSERT_EQ(mkdir(kitRoot.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(szRoot.c_str(), 0755), 0);
    const bool kitDone = kitThroughRelay(seed, kitRoot);
    const bool szDone = szThroughRelay(seed, szRoot);
    kit += kitDone;
    sz += szDone;
    std::printf("seed %u: sender %s, sz %s\n", seed, kitDone ? "done" : "failed", szDone ? "done" : "failed");
  }
  EXPECT_GE(kit * kShareDenominator, sz * kShareNumerator) << "the sender " << kit << ", sz " << sz;
}

}  // namespace
