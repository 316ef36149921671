// A door with a caller on a socket, measured against the host doing the
// same work without it, in one run:
//   start-up: from starting the door to the first byte on the caller's line,
//             against starting /bin/true and waiting for it;
//   display:  a 1 MB display file sent to the caller, on the UART and on
//             the resident FOSSIL driver (the drop file's port driver 3),
//             against a raw write of the same bytes into a socket: the
//             throughput, and the CPU per megabyte (the door's, less what a
//             door that only starts up takes; the raw writer's).
//
//   bench_door_call [starts] [megabytes] [uart|fossil]
//
// 0 starts measures the display alone (its CPU then includes start-up);
// a path named shows the display on that path only (so that a profile of
// the run sees one door).
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "door_setup.h"

namespace {

using Clock = std::chrono::steady_clock;

// The drop file's port driver for a resident FOSSIL driver.
constexpr uint8_t kFossilDriverKind = 3;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts the door on one end of a socket pair, with a resident FOSSIL
// driver or without; returns the caller's end.
pid_t startDoor(const std::string& dir, int& caller, bool fossil = false) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  pid_t child = fork();
  if (child == 0) {
    close(pair[1]);
    dup2(pair[0], 3);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TESSEL_CONSOLE", "headless", 1);
    setenv("TESSEL_COM1", "fd:3", 1);
    setenv("TESSEL_FOSSIL", fossil ? "on" : "off", 1);
    bench::quietDoorReports();
    std::string door = std::string(TESSEL_BIN_DIR) + "/keldmor";
    execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pair[0]);
  caller = pair[1];
  return child;
}

// Reads until the text has arrived; returns the bytes read.
std::size_t readUntil(int fd, const std::string& text) {
  std::string tail;
  std::size_t total = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
    tail.append(buffer.data(), static_cast<std::size_t>(n));
    if (tail.find(text) != std::string::npos) return total;
    if (tail.size() > text.size()) tail.erase(0, tail.size() - text.size());
  }
}

// The CPU time (user and system) a child took, once it has ended.
double cpuSecondsOf(pid_t child) {
  rusage usage{};
  wait4(child, nullptr, 0, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Ends the door; returns its CPU time.
double endDoor(pid_t child, int caller) {
  close(caller);  // the carrier drops: the door ends
  return cpuSecondsOf(child);
}

struct Display {
  double seconds = 0;     // from the door's start to the end of the screen
  double cpuSeconds = 0;  // the door's, start-up and hang-up included
  std::size_t received = 0;
};

Display displayToCaller(const std::string& dir, bool fossil) {
  int caller;
  Display run;
  auto start = Clock::now();
  pid_t child = startDoor(dir, caller, fossil);
  run.received = readUntil(caller, "[FAST]");
  run.seconds = secondsSince(start);
  run.cpuSeconds = endDoor(child, caller);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int starts = argc > 1 ? std::atoi(argv[1]) : 30;
  double megabytes = argc > 2 ? std::atof(argv[2]) : 1;
  const std::string only = argc > 3 ? argv[3] : "";

  // Start-up to the first byte.
  std::string dir = bench::makeDoorSetup(true, "KELD!MOR.ANS", "Pick your logon\r\n");
  std::vector<double> door, trueStart, doorCpu;
  for (int i = 0; i < starts; ++i) {
    auto start = Clock::now();
    int caller;
    pid_t child = startDoor(dir, caller);
    char byte;
    if (read(caller, &byte, 1) != 1) std::fprintf(stderr, "no first byte\n");
    door.push_back(secondsSince(start));
    doorCpu.push_back(endDoor(child, caller));

    start = Clock::now();
    pid_t truth = fork();
    if (truth == 0) {
      execl("/bin/true", "true", static_cast<char*>(nullptr));
      _exit(127);
    }
    waitpid(truth, nullptr, 0);
    trueStart.push_back(secondsSince(start));
  }
  if (starts > 0)
    std::printf(
        "start-up to the first byte on the line: %.2f ms (median of %d); /bin/true: %.2f ms; ratio %.1f\n",
        median(door) * 1e3, starts, median(trueStart) * 1e3, median(door) / median(trueStart));

  // A display file of the given size to the caller.
  std::string line = "\x1B[0;1;33mA line of a large display file, with colour.\r\n";
  std::string display;
  while (static_cast<double>(display.size()) < megabytes * (1 << 20)) display += line;
  std::string big = bench::makeDoorSetup(true, "KELD!MOR.ANS", display);
  std::string bigOnFossil = bench::makeDoorSetup(true, "KELD!MOR.ANS", display, kFossilDriverKind);
  std::vector<std::pair<const char*, Display>> paths;
  if (only.empty() || only == "uart") paths.emplace_back("UART path", displayToCaller(big, false));
  if (only.empty() || only == "fossil") paths.emplace_back("FOSSIL path", displayToCaller(bigOnFossil, true));

  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  auto start = Clock::now();
  pid_t writer = fork();
  if (writer == 0) {
    close(pair[1]);
    for (std::size_t sent = 0; sent < display.size();) {
      ssize_t n = write(pair[0], display.data() + sent, display.size() - sent);
      if (n <= 0) _exit(1);
      sent += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(pair[0]);
  std::vector<char> buffer(1 << 16);
  for (std::size_t got = 0; got < display.size();) {
    ssize_t n = read(pair[1], buffer.data(), buffer.size());
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  double rawSeconds = secondsSince(start);
  double rawCpu = cpuSecondsOf(writer);
  close(pair[1]);

  const double rawMb = static_cast<double>(display.size()) / 1e6;
  const double startupCpu = starts > 0 ? median(doorCpu) : 0;
  std::printf("display file of %.1f MB to the caller, throughput and CPU per MB:\n", rawMb);
  for (const auto& [name, run] : paths) {
    const double mb = static_cast<double>(run.received) / 1e6;
    std::printf("  %-16s %7.1f MB/s  %7.2f ms CPU/MB  (time ratio to raw %.2f)\n", name, mb / run.seconds,
                std::max(run.cpuSeconds - startupCpu, 0.0) * 1e3 / mb, run.seconds / rawSeconds);
  }
  std::printf("  %-16s %7.1f MB/s  %7.2f ms CPU/MB\n", "raw socket write", rawMb / rawSeconds,
              rawCpu * 1e3 / rawMb);
  if (starts > 0) std::printf("  (door CPU less %.2f ms, a door's start-up and hang-up alone)\n", startupCpu * 1e3);
  std::system(("rm -rf " + dir + " " + big + " " + bigOnFossil).c_str());
  return 0;
}
