// A door with a caller on a socket, measured against the host doing the
// same work without it, in one run:
//   start-up: from starting the door to the first byte on the caller's line,
//             against starting /bin/true and waiting for it;
//   display:  a 1 MB display file sent to the caller, against a raw write of
//             the same bytes into a socket, with the CPU per megabyte of the
//             door (start-up included) and of the writer.
//
//   bench_door_call [starts] [megabytes]    (0 starts: the display alone)
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door_setup.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts the door on one end of a socket pair; returns the caller's end.
pid_t startDoor(const std::string& dir, int& caller) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  pid_t child = fork();
  if (child == 0) {
    close(pair[1]);
    dup2(pair[0], 3);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TESSEL_CONSOLE", "headless", 1);
    setenv("TESSEL_COM1", "fd:3", 1);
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

double cpuSecondsOf(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits for the child; returns the CPU seconds it used.
double waitForChild(pid_t child) {
  rusage usage{};
  wait4(child, nullptr, 0, &usage);
  return cpuSecondsOf(usage);
}

// Returns the CPU seconds the door used.
double endDoor(pid_t child, int caller) {
  close(caller);  // the carrier drops: the door ends
  return waitForChild(child);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int starts = argc > 1 ? std::atoi(argv[1]) : 30;
  double megabytes = argc > 2 ? std::atof(argv[2]) : 1;

  // Start-up to the first byte.
  std::string dir = bench::makeDoorSetup(true, "KELD!MOR.ANS", "Pick your logon\r\n");
  std::vector<double> door, trueStart;
  for (int i = 0; i < starts; ++i) {
    auto start = Clock::now();
    int caller;
    pid_t child = startDoor(dir, caller);
    char byte;
    if (read(caller, &byte, 1) != 1) std::fprintf(stderr, "no first byte\n");
    door.push_back(secondsSince(start));
    endDoor(child, caller);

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
  int caller;
  pid_t child = startDoor(big, caller);
  auto start = Clock::now();
  std::size_t received = readUntil(caller, "[FAST]");
  double doorSeconds = secondsSince(start);
  double doorCpu = endDoor(child, caller);

  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  start = Clock::now();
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
  double rawCpu = waitForChild(writer);
  close(pair[1]);
  double mb = static_cast<double>(received) / 1e6, rawMb = static_cast<double>(display.size()) / 1e6;
  std::printf(
      "display file of %.1f MB to the caller: %.1f MB/s %.2f CPU ms/MB; "
      "raw socket write: %.1f MB/s %.2f CPU ms/MB; ratio %.2f\n",
      mb, mb / doorSeconds, 1000 * doorCpu / mb, rawMb / rawSeconds, 1000 * rawCpu / rawMb,
      doorSeconds / rawSeconds);
  std::system(("rm -rf " + dir + " " + big).c_str());
  return 0;
}
