// Throughput of the kit's serial path: the port operations, the UART layer's
// interrupt service and the machine's UART model on a socketpair line,
// against plain reads and writes on a socketpair, in one run.
//
//   bench_port_throughput [megabytes [send|receive|getchar [fossil|PORT_ITEM]]]  (default 64, all)
//
// fossil: the port goes through the FOSSIL layer to the resident driver
// instead of the UART layer. Any other word is a port item of COM1's
// ("txburst", so that the interrupt service fills the FIFO).
//
// Sending: the kit's putBlock (partial writes, idling when nothing fits)
// to a peer that reads with read(2), against write(2) of the same bytes.
// Receiving: a peer that writes with write(2) to the kit's getChar loop
// (and to a loop over inputCount and getChar), against read(2). Each run
// checks the bytes that arrived. Reported: MB/s, the kit's rate as a
// fraction of the plain one, and the CPU milliseconds per megabyte of the side
// under test. "getchar" runs the getChar loop alone; bench/instructions_per_byte.sh
// counts the instructions of kitSend and kitReceive, kept out of line for it.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "comm/comm_status.h"
#include "comm/fossil/fossil_layer.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "comm/uart/port_resources.h"
#include "comm/uart/uart_chip.h"
#include "comm/uart/uart_layer.h"
#include "pc/board/machine.h"
#include "pc/board/power_on.h"
#include "pc/lines/line.h"

namespace {

constexpr uint16_t kRingSize = 5000;
constexpr std::size_t kPeerChunk = 64 * 1024;
constexpr double kMegabyte = 1024.0 * 1024.0;

std::vector<uint8_t> pseudoRandomBytes(std::size_t count) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = 0x2545F491;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The peer: once the side under test is ready, reads the bytes and checks
// them, or writes them; exits 0 when all went as expected.
[[noreturn]] void runPeer(int fd, int readyFd, const std::vector<uint8_t>& bytes, bool reads) {
  char ready = 0;
  if (::read(readyFd, &ready, 1) != 1) _exit(3);
  std::vector<uint8_t> buffer(kPeerChunk);
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t want = std::min(kPeerChunk, bytes.size() - done);
    ssize_t n = reads ? ::read(fd, buffer.data(), want) : ::write(fd, bytes.data() + done, want);
    if (n <= 0) _exit(1);
    if (reads && !std::equal(buffer.begin(), buffer.begin() + n, bytes.begin() + static_cast<long>(done)))
      _exit(2);
    done += static_cast<std::size_t>(n);
  }
  _exit(0);
}

struct Measure {
  double seconds = 0;
  double cpu = 0;
  bool ok = false;
};

// The side under test gets its end of the socketpair and calls ready()
// when it is set up: the peer starts then, and so does the measure, which
// runs until the peer is done.
using Side = std::function<bool(int fd, const std::function<void()>& ready)>;

Measure measure(const std::vector<uint8_t>& bytes, bool peerReads, const Side& side) {
  int ends[2], signal[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || pipe(signal) != 0) return {};
  pid_t peer = fork();
  if (peer == 0) {
    close(ends[0]);
    close(signal[1]);
    runPeer(ends[1], signal[0], bytes, peerReads);
  }
  close(ends[1]);
  close(signal[0]);
  std::chrono::steady_clock::time_point start;
  double cpuStart = 0;
  bool sideOk = side(ends[0], [&] {
    start = std::chrono::steady_clock::now();
    cpuStart = cpuSeconds();
    char go = 1;
    if (::write(signal[1], &go, 1) != 1) std::perror("ready");
  });
  int status = 0;
  waitpid(peer, &status, 0);
  Measure result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpu = cpuSeconds() - cpuStart;
  result.ok = sideOk && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  close(ends[0]);
  close(signal[1]);
  return result;
}

bool rawWrite(int fd, const std::vector<uint8_t>& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, std::min(kPeerChunk, bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool rawRead(int fd, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> buffer(kPeerChunk);
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::read(fd, buffer.data(), std::min(kPeerChunk, bytes.size() - done));
    if (n <= 0) return false;
    if (!std::equal(buffer.begin(), buffer.begin() + n, bytes.begin() + static_cast<long>(done)))
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// COM1's port items after its line spec (",txburst"), from the command line.
std::string comPortItems;
// Whether the port goes through the resident FOSSIL driver.
bool overFossil = false;

// The FOSSIL layer's port, opened as the door opens it there.
comm::PortRecord* openFossilPort() {
  comm::initFossilLayer();
  comm::PortRecord* port = nullptr;
  if (!comm::deviceLayer().openPort(port, 0, kRingSize, kRingSize)) return nullptr;
  comm::setDtr(port, true);
  comm::enableHardwareFlow(port, 4000, 500, 0x0A);
  return port;
}

// A machine with the host clock and no console, COM1 on the descriptor, and
// the port opened as the door opens it.
comm::PortRecord* openKitPort(int fd) {
  pc::MachineConfig config;
  config.console = pc::MachineConfig::ConsoleKind::headless;
  config.comPorts[0] = "fd:" + std::to_string(fd) + comPortItems;
  config.fossil = overFossil;
  pc::resetMachine(config);
  comm::initPortRegistry();
  if (overFossil) return openFossilPort();
  comm::initUartLayer();
  uint16_t base = comm::portBaseAddress(0);
  comm::detectUartType(base, false);
  comm::setFifo(base, true, 8);
  comm::PortRecord* port = nullptr;
  if (!comm::deviceLayer().openPort(port, 0, kRingSize, kRingSize)) return nullptr;
  comm::setDtr(port, true);
  comm::setRts(port, true);
  comm::enableHardwareFlow(port, 4000, 500, 0x0A);
  return port;
}

// Closes the port as the door does, leaving the line up, and drops the
// machine with its line before the descriptor under the line is closed.
void closeKitPort(comm::PortRecord*& port) {
  comm::clearOptions(port, comm::option::kDropLinesOnClose);
  comm::deviceLayer().closePort(port);
  pc::MachineConfig config;
  config.console = pc::MachineConfig::ConsoleKind::headless;
  pc::resetMachine(config);
}

[[gnu::noinline]] bool kitSend(int fd, const std::function<void()>& ready,
                               const std::vector<uint8_t>& bytes) {
  comm::PortRecord* port = openKitPort(fd);
  if (port == nullptr) return false;
  ready();
  for (std::size_t done = 0; done < bytes.size();) {
    uint16_t sent = 0;
    auto length = static_cast<uint16_t>(std::min<std::size_t>(kRingSize, bytes.size() - done));
    comm::putBlock(port, bytes.data() + done, length, sent);
    done += sent;
    if (sent == 0) pc::idle();
  }
  // The driver's line is flushed when the machine goes.
  while (comm::outputCount(port) > 0 || (!overFossil && pc::comLine(0)->pendingOutput() > 0)) pc::idle();
  closeKitPort(port);
  return true;
}

// Reads with getChar while charReady, or, counting, takes what inputCount
// says is there.
[[gnu::noinline]] bool kitReceive(int fd, const std::function<void()>& ready,
                                  const std::vector<uint8_t>& bytes, bool counting) {
  comm::PortRecord* port = openKitPort(fd);
  if (port == nullptr) return false;
  ready();
  bool same = true;
  for (std::size_t done = 0; done < bytes.size();) {
    std::size_t waiting = counting ? comm::inputCount(port) : comm::deviceLayer().charReady(port) ? 1 : 0;
    if (waiting == 0) {
      pc::idle();
      continue;
    }
    for (; waiting > 0 && done < bytes.size(); --waiting) {
      uint8_t ch = 0;
      comm::deviceLayer().getChar(port, ch);
      if (ch != bytes[done++]) same = false;
    }
  }
  closeKitPort(port);
  return same;
}

void report(const char* what, double megabytes, const Measure& kit, const Measure& raw) {
  double kitRate = megabytes / kit.seconds, rawRate = megabytes / raw.seconds;
  std::printf("%-36s %7.1f MB/s %8.2f CPU ms/MB   plain %7.1f MB/s %6.2f CPU ms/MB   ratio %.4f%s\n", what,
              kitRate, 1000 * kit.cpu / megabytes, rawRate, 1000 * raw.cpu / megabytes, kitRate / rawRate,
              kit.ok && raw.ok ? "" : "   BYTES WRONG");
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 64;
  auto bytes = pseudoRandomBytes(static_cast<std::size_t>(megabytes * kMegabyte));
  megabytes = static_cast<double>(bytes.size()) / kMegabyte;

  auto plain = [&](bool writes) {
    return [&, writes](int fd, const std::function<void()>& ready) {
      ready();
      return writes ? rawWrite(fd, bytes) : rawRead(fd, bytes);
    };
  };
  auto kitReceiving = [&](bool counting) {
    return [&, counting](int fd, const std::function<void()>& ready) {
      return kitReceive(fd, ready, bytes, counting);
    };
  };
  std::string only = argc > 2 ? argv[2] : "";
  const std::string path = argc > 3 ? argv[3] : "";
  overFossil = path == "fossil";
  if (!path.empty() && !overFossil) comPortItems = "," + path;
  const std::string over = path.empty() ? "" : " (" + path + ")";
  bool ok = true;
  std::printf("%g MB each way over a socketpair\n", megabytes);
  if (only.empty() || only == "send") {
    Measure raw = measure(bytes, true, plain(true));
    Measure kit = measure(
        bytes, true, [&](int fd, const std::function<void()>& ready) { return kitSend(fd, ready, bytes); });
    report(("send: putBlock vs write" + over).c_str(), megabytes, kit, raw);
    ok = ok && raw.ok && kit.ok;
  }
  if (only != "send") {
    Measure raw = measure(bytes, false, plain(false));
    Measure kit = measure(bytes, false, kitReceiving(false));
    report(("receive: getChar vs read" + over).c_str(), megabytes, kit, raw);
    ok = ok && raw.ok && kit.ok;
    if (only != "getchar") {
      Measure kitCounting = measure(bytes, false, kitReceiving(true));
      report(("receive: inputCount+getChar vs read" + over).c_str(), megabytes, kitCounting, raw);
      ok = ok && kitCounting.ok;
    }
  }
  return ok ? 0 : 1;
}
