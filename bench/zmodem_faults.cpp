// How often a transfer through a damaging line completes: the kit's
// ZMODEM sender and lrzsz's sz, each through the fault relay with the same
// seeds (the same drops, flipped bits and duplicated bytes) to the same rz,
// with the same file for each seed.
//
//   bench_zmodem_faults [runs] [first]  (default 50 runs from the first)
//
// Prints, per seed, which of the two completed, then both counts and the
// kit's as a share of sz's. A run completes when both ends call it done
// and the file is whole.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/transfer/relay_runs.h"

int main(int argc, char** argv) {
  using namespace transfer_test;
  if (access(kRz, X_OK) != 0 || access(kSz, X_OK) != 0) {
    std::fprintf(stderr, "lrzsz's rz and sz are needed (tools/setup.sh installs them)\n");
    return 1;
  }
  const uint32_t runs = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 50;
  const uint32_t first = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 0;
  char pattern[] = "/tmp/tessel-faults-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  int kit = 0, sz = 0;
  for (uint32_t index = first; index < first + runs; ++index) {
    const uint32_t seed = damagingSeed(index);
    const std::string kitRoot = dir + "/kit" + std::to_string(seed);
    const std::string szRoot = dir + "/sz" + std::to_string(seed);
    mkdir(kitRoot.c_str(), 0755);
    mkdir(szRoot.c_str(), 0755);
    const bool kitDone = kitThroughRelay(seed, kitRoot);
    const bool szDone = szThroughRelay(seed, szRoot);
    kit += kitDone;
    sz += szDone;
    std::printf("seed %4u  kit %-6s  sz %s\n", seed, kitDone ? "done" : "FAILED", szDone ? "done" : "FAILED");
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  std::printf("completed of %u: kit %d, sz %d; kit / sz %.2f\n", runs, kit, sz,
              sz > 0 ? static_cast<double>(kit) / sz : 0.0);
  return 0;
}
