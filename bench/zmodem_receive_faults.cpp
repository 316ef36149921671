// The kit's ZMODEM receiver on a faulty line: lrzsz's sz through the fault
// relay with a seed's faults (none, drops, flipped bits, duplicated bytes,
// a stall or a cut, by the seed modulo 6) to the kit's receiver.
//
//   bench_zmodem_receive_faults [runs] [first]  (default 100 runs from seed 0)
//
// Prints, per seed, whether both ends ended by themselves, whether the file
// arrived whole and whether what stands under its name is whole or absent;
// then the counts. Every run must end and be consistent; a clean line
// (seed 0 of every six) must bring the file whole. The exit code is 1 when
// any run broke that.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/transfer/relay_runs.h"

int main(int argc, char** argv) {
  using namespace transfer_test;
  if (access(kSz, X_OK) != 0) {
    std::fprintf(stderr, "lrzsz's sz is needed (tools/setup.sh installs it)\n");
    return 1;
  }
  const uint32_t runs = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 100;
  const uint32_t first = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 0;
  char pattern[] = "/tmp/tessel-receive-faults-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  constexpr const char* kFaults[] = {"none", "drops", "flips", "duplicates", "stall", "cut"};
  uint32_t ended = 0, whole = 0, consistent = 0, broken = 0;
  for (uint32_t seed = first; seed < first + runs; ++seed) {
    const std::string root = dir + "/run" + std::to_string(seed);
    std::filesystem::create_directories(root);
    const ReceiveRun run = szToKitThroughRelay(seed, root);
    ended += run.ended;
    whole += run.whole;
    consistent += run.consistent;
    const bool bad = !run.ended || !run.consistent || (seed % 6 == 0 && !run.whole);
    broken += bad;
    std::printf("seed %4u  %-10s  %-6s  %-8s  %s%s\n", seed, kFaults[seed % 6], run.ended ? "ended" : "HUNG",
                run.whole ? "whole" : "absent", run.consistent ? "sound" : "DAMAGED", bad ? "  <- FAILED" : "");
    std::fflush(stdout);
  }
  std::filesystem::remove_all(dir);
  std::printf("runs %u: ended %u, sound %u, whole %u; failed %u\n", runs, ended, consistent, whole, broken);
  return broken == 0 ? 0 : 1;
}
