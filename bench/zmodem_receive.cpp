// Throughput of the ZMODEM receiver through the whole kit (the port
// operations, and the UART layer's interrupt service on the machine's UART
// model, or the FOSSIL layer on its driver, on a socket pair) from lrzsz's
// sz, beside lrzsz's rz taking the same file from sz on the same kind of
// link, in one run.
//
//   bench_zmodem_receive [megabytes] [kit]  (default 32; "kit": the kit over
//                                             the UART alone, for callgrind)
//
// Reported for each: MB/s, the receiving side's CPU milliseconds per
// megabyte and sz's, and the kit's throughput and receiver CPU per megabyte
// as ratios of rz's. Each run checks that the file arrived whole.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/transfer_measures.h"
#include "tests/transfer/zmodem_link.h"

namespace {

using bench::kRz;
using bench::kSz;
using bench::ownCpuSeconds;
using bench::sameFile;
using bench::since;

struct Result {
  double seconds = 0, receiverCpu = 0, senderCpu = 0;
  bool whole = false;
};

Result szToKit(const std::string& dir, const std::string& into, transfer_test::ZmodemLink::Driver driver) {
  Result r;
  const std::string folder = dir + "/" + into;
  mkdir(folder.c_str(), 0755);
  transfer_test::ZmodemLink link(folder, driver);
  if (!link.ready()) return r;
  link.startReceiver(kSz, {"-q", dir + "/out/FILE.DAT"}, dir + "/out");
  std::vector<transfer::OfferedFile> files;
  const double cpu = ownCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const uint16_t outcome = link.receive({}, files, [](transfer::ReceiverRecord&) {});
  r.seconds = since(start);
  r.receiverCpu = ownCpuSeconds() - cpu;
  const int code = link.receiverExit();
  r.senderCpu = link.receiverCpuSeconds();
  r.whole = outcome == 0 && code == 0 && sameFile(dir + "/out/FILE.DAT", folder + "/FILE.DAT");
  return r;
}

Result szToRz(const std::string& dir) {
  Result r;
  mkdir((dir + "/rz").c_str(), 0755);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return r;
  const auto start = std::chrono::steady_clock::now();
  transfer_test::Child receiver(kRz, {"-q", "-y"}, dir + "/rz", ends[1]);
  transfer_test::Child sender(kSz, {"-q", "FILE.DAT"}, dir + "/out", ends[0]);
  close(ends[0]);
  close(ends[1]);
  const int sent = sender.wait();
  const int received = receiver.wait();
  r.seconds = since(start);
  r.senderCpu = sender.cpuSeconds();
  r.receiverCpu = receiver.cpuSeconds();
  r.whole = sent == 0 && received == 0 && sameFile(dir + "/out/FILE.DAT", dir + "/rz/FILE.DAT");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (access(kRz, X_OK) != 0 || access(kSz, X_OK) != 0) {
    std::fprintf(stderr, "lrzsz's rz and sz are needed (tools/setup.sh installs them)\n");
    return 1;
  }
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 32;
  const bool kitOnly = argc > 2 && std::strcmp(argv[2], "kit") == 0;
  char pattern[] = "/tmp/tessel-bench-receive-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  mkdir((dir + "/out").c_str(), 0755);
  {
    std::mt19937 random(7);
    std::string bytes(static_cast<std::size_t>(megabytes) << 20, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(dir + "/out/FILE.DAT", std::ios::binary) << bytes;
  }

  using Driver = transfer_test::ZmodemLink::Driver;
  if (kitOnly) {
    const Result kit = szToKit(dir, "kit", Driver::uart);
    std::filesystem::remove_all(dir);
    return kit.whole ? 0 : 1;
  }
  const Result rz = szToRz(dir);
  const Result uart = szToKit(dir, "uart", Driver::uart);
  const Result fossil = szToKit(dir, "fossil", Driver::fossil);
  std::filesystem::remove_all(dir);

  auto report = [&](const char* name, const Result& r) {
    std::printf("%-28s %8.1f MB/s  receiver %6.1f CPU ms/MB  sz %6.1f CPU ms/MB  %s\n", name,
                megabytes / r.seconds, r.receiverCpu * 1000 / megabytes, r.senderCpu * 1000 / megabytes,
                r.whole ? "whole" : "NOT WHOLE");
  };
  auto ratios = [&](const char* name, const Result& r) {
    std::printf("  %-26s throughput %.2f  receiver CPU per MB %.2f\n", name, rz.seconds / r.seconds,
                r.receiverCpu / rz.receiverCpu);
  };
  std::printf("%d MB of random bytes from sz over a socket pair\n", megabytes);
  report("kit (port, UART model)", uart);
  report("kit (port, FOSSIL driver)", fossil);
  report("lrzsz rz", rz);
  std::printf("kit / rz (goals: throughput at least 0.50, CPU per MB at most 2.00):\n");
  ratios("UART", uart);
  ratios("FOSSIL", fossil);
  return uart.whole && fossil.whole && rz.whole ? 0 : 1;
}
