// Throughput of the ZMODEM sender through the whole kit (the port
// operations, and the UART layer's interrupt service on the machine's UART
// model, one byte per transmitter-empty interrupt or with COM1's txburst a
// FIFO's worth, or the FOSSIL layer on its driver, on a socket pair) to
// lrzsz's rz, beside lrzsz's sz to rz on the same kind of link, with the
// same file, in one run.
//
//   bench_zmodem_send [megabytes]  (default 32)
//
// Reported for each: MB/s, the sending side's CPU milliseconds per megabyte
// and the receiver's, and the kit's throughput and sender CPU per megabyte
// as ratios of sz's. Each run checks that the file arrived whole.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  double seconds = 0, senderCpu = 0, receiverCpu = 0;
  bool whole = false;
};

Result kitToRz(const std::string& dir, transfer_test::ZmodemLink::Driver driver,
               const std::string& portItems = "") {
  Result r;
  transfer_test::ZmodemLink link(dir + "/out", driver, portItems);
  if (!link.ready()) return r;
  link.startReceiver(kRz, {"-q", "-y"}, dir + "/kit");
  double cpu = ownCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  uint16_t outcome = link.send("FILE.DAT");
  r.seconds = since(start);
  r.senderCpu = ownCpuSeconds() - cpu;
  int code = link.receiverExit();
  r.receiverCpu = link.receiverCpuSeconds();
  r.whole = outcome == 0 && code == 0 && sameFile(dir + "/out/FILE.DAT", dir + "/kit/file.dat");
  return r;
}

Result szToRz(const std::string& dir) {
  Result r;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return r;
  auto start = std::chrono::steady_clock::now();
  transfer_test::Child receiver(kRz, {"-q", "-y"}, dir + "/sz", ends[1]);
  transfer_test::Child sender(kSz, {"-q", "FILE.DAT"}, dir + "/out", ends[0]);
  close(ends[0]);
  close(ends[1]);
  int sent = sender.wait();
  int received = receiver.wait();
  r.seconds = since(start);
  r.senderCpu = sender.cpuSeconds();
  r.receiverCpu = receiver.cpuSeconds();
  r.whole = sent == 0 && received == 0 && sameFile(dir + "/out/FILE.DAT", dir + "/sz/FILE.DAT");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (access(kRz, X_OK) != 0 || access(kSz, X_OK) != 0) {
    std::fprintf(stderr, "lrzsz's rz and sz are needed (tools/setup.sh installs them)\n");
    return 1;
  }
  int megabytes = argc > 1 ? std::atoi(argv[1]) : 32;
  char pattern[] = "/tmp/tessel-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  for (const char* sub : {"/out", "/kit", "/sz"}) mkdir((dir + sub).c_str(), 0755);
  {
    std::mt19937 random(7);
    std::string bytes(static_cast<std::size_t>(megabytes) << 20, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(dir + "/out/FILE.DAT", std::ios::binary) << bytes;
  }

  using Driver = transfer_test::ZmodemLink::Driver;
  Result sz = szToRz(dir);
  Result classic = kitToRz(dir, Driver::uart);
  Result burst = kitToRz(dir, Driver::uart, "txburst");
  Result fossil = kitToRz(dir, Driver::fossil);
  std::filesystem::remove_all(dir);

  auto report = [&](const char* name, const Result& r) {
    std::printf("%-30s %8.1f MB/s  sender %6.1f CPU ms/MB  rz %6.1f CPU ms/MB  %s\n", name,
                megabytes / r.seconds, r.senderCpu * 1000 / megabytes, r.receiverCpu * 1000 / megabytes,
                r.whole ? "whole" : "NOT WHOLE");
  };
  auto ratios = [&](const char* name, const Result& r) {
    std::printf("  %-28s throughput %.2f  sender CPU per MB %.2f\n", name, sz.seconds / r.seconds,
                r.senderCpu / sz.senderCpu);
  };
  std::printf("%d MB of random bytes to rz over a socket pair\n", megabytes);
  report("kit (port, UART model)", classic);
  report("kit (port, UART, txburst)", burst);
  report("kit (port, FOSSIL driver)", fossil);
  report("lrzsz sz", sz);
  std::printf("kit / sz:\n");
  ratios("UART, one byte per interrupt", classic);
  ratios("UART, txburst", burst);
  ratios("FOSSIL", fossil);
  return classic.whole && burst.whole && fossil.whole && sz.whole ? 0 : 1;
}
