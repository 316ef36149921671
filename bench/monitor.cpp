// What the sysop's monitor costs a headless door, in one run:
//   display: a display file (4 MB by default) sent to the caller on a
//            socket, with no monitor console, with a viewer attached that
//            keeps up, with one that reads nothing and with 32 that read
//            nothing: the time of each, and its ratio to the run without a
//            monitor;
//   idle:    doors (32 by default) with a caller each on a socket, waiting
//            for a key, with no monitor and with a viewer attached to each:
//            their CPU time (the scheduler's count, once they have settled)
//            against the wall time.
//
//   bench_monitor [megabytes] [doors] [seconds]
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "door_setup.h"
#include "pc/console/monitor_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace monitor = pc::monitor;

// How long a door has to start and fill the caller's socket before the
// display is timed, so that every run times the same steady flow.
constexpr auto kSettle = std::chrono::milliseconds(300);
constexpr int kRepeats = 9;
// How long idle doors have to start, draw and settle into waiting before
// their CPU time is taken.
constexpr auto kSettleIdle = std::chrono::seconds(2);
// Viewers that read nothing, as many as a door takes at once.
constexpr int kStuckViewers = 32;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

enum class Watch { none, keepingUp, stuck };

pid_t startDoor(const std::string& dir, const std::string& socketPath, int* caller) {
  int pair[2] = {-1, -1};
  if (caller != nullptr) socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TESSEL_CONSOLE", socketPath.empty() ? "headless" : ("monitor:" + socketPath).c_str(), 1);
    if (caller != nullptr) {
      close(pair[1]);
      dup2(pair[0], 3);
      setenv("TESSEL_COM1", "fd:3", 1);
    }
    bench::quietDoorReports();
    std::string door = std::string(TESSEL_BIN_DIR) + "/keldmor";
    execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (caller != nullptr) {
    close(pair[0]);
    *caller = pair[1];
  }
  return child;
}

// A viewer attached to the door at path, once the door listens there.
int attachViewer(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  for (auto start = Clock::now(); secondsSince(start) < 10;) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      std::string frames;
      monitor::appendFrame(frames, monitor::FrameType::attach, monitor::attachPayload("xterm"));
      monitor::appendFrame(frames, monitor::FrameType::size, monitor::sizePayload({25, 80}));
      if (write(fd, frames.data(), frames.size()) == static_cast<ssize_t>(frames.size())) return fd;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

// Reads what the door sends a viewer until it closes; the bytes read.
std::size_t drain(int fd) {
  std::vector<char> buffer(1 << 16);
  std::size_t total = 0;
  for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
  return total;
}

// Reads until the text has arrived.
void readUntil(int fd, const std::string& text) {
  std::string tail;
  std::vector<char> buffer(1 << 16);
  for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
    tail.append(buffer.data(), static_cast<std::size_t>(n));
    if (tail.find(text) != std::string::npos) return;
    if (tail.size() > text.size()) tail.erase(0, tail.size() - text.size());
  }
}

double cpuSecondsOf(pid_t child) {
  rusage usage{};
  wait4(child, nullptr, 0, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct DisplayRun {
  double seconds = 0;
  std::size_t viewerBytes = 0;
};

DisplayRun display(const std::string& dir, Watch watch, int viewers = 1) {
  const std::string path = watch == Watch::none ? "" : dir + "/node.sock";
  int caller = -1;
  pid_t child = startDoor(dir, path, &caller);
  int viewer = watch == Watch::none ? -1 : attachViewer(path);
  // More viewers that read nothing beside the first.
  std::vector<int> others;
  for (int i = 1; watch == Watch::stuck && i < viewers; ++i) others.push_back(attachViewer(path));
  std::atomic<std::size_t> viewerBytes{0};
  std::thread reader;
  if (watch == Watch::keepingUp) reader = std::thread([&] { viewerBytes = drain(viewer); });
  std::this_thread::sleep_for(kSettle);
  DisplayRun run;
  auto start = Clock::now();
  readUntil(caller, "[FAST]");
  run.seconds = secondsSince(start);
  close(caller);  // the carrier drops: the door ends, and tells its viewers
  cpuSecondsOf(child);
  if (reader.joinable()) reader.join();
  if (viewer >= 0) close(viewer);
  for (int fd : others) close(fd);
  run.viewerBytes = viewerBytes;
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU seconds a running process has taken so far: the scheduler's own
// count, in nanoseconds, exact where the accounting in ticks samples.
double cpuSecondsSoFar(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  schedstat >> nanoseconds;
  return nanoseconds / 1e9;
}

// CPU seconds of doors with a caller each waiting for a key, with a viewer
// each or none, over seconds, once they have started and drawn their
// screens.
double idleDoors(const std::string& dir, int doors, double seconds, bool watched) {
  std::vector<pid_t> children;
  std::vector<int> viewers, callers(static_cast<std::size_t>(doors), -1);
  for (int i = 0; i < doors; ++i) {
    const std::string path = watched ? dir + "/node" + std::to_string(i) + ".sock" : "";
    children.push_back(startDoor(dir, path, &callers[static_cast<std::size_t>(i)]));
    if (watched) viewers.push_back(attachViewer(path));
  }
  // The viewers take what they are sent meanwhile.
  std::vector<pollfd> fds;
  for (int fd : viewers) fds.push_back({fd, POLLIN, 0});
  const auto watch = [&](double forSeconds) {
    for (auto start = Clock::now(); secondsSince(start) < forSeconds;) {
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      char buffer[65536];
      for (pollfd& fd : fds)
        if (fd.revents & POLLIN) (void)!read(fd.fd, buffer, sizeof buffer);
    }
  };
  const auto cpuOfAll = [&] {
    double cpu = 0;
    for (pid_t child : children) cpu += cpuSecondsSoFar(child);
    return cpu;
  };
  watch(std::chrono::duration<double>(kSettleIdle).count());
  const double before = cpuOfAll();
  watch(seconds);
  const double cpu = cpuOfAll() - before;
  for (pid_t child : children) {
    kill(child, SIGTERM);
    cpuSecondsOf(child);
  }
  for (int fd : viewers) close(fd);
  for (int fd : callers) close(fd);
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 4;
  const int doors = argc > 2 ? std::atoi(argv[2]) : 32;
  const double seconds = argc > 3 ? std::atof(argv[3]) : 10;

  // Numbered lines: the screen changes all the time, so a viewer has
  // something to be drawn at every render.
  std::string file;
  for (int number = 1; static_cast<double>(file.size()) < megabytes * (1 << 20); ++number)
    file += "\x1B[0;1;33mLine " + std::to_string(number) + " of a large display file, with colour.\r\n";
  std::string dir = bench::makeDoorSetup(true, "KELD!MOR.ANS", file);
  std::vector<double> none, keepingUp, stuck, manyStuck;
  std::size_t shown = 0;
  for (int i = 0; i < kRepeats; ++i) {
    none.push_back(display(dir, Watch::none).seconds);
    DisplayRun watched = display(dir, Watch::keepingUp);
    keepingUp.push_back(watched.seconds);
    shown = std::max(shown, watched.viewerBytes);
    stuck.push_back(display(dir, Watch::stuck).seconds);
    manyStuck.push_back(display(dir, Watch::stuck, kStuckViewers).seconds);
  }
  std::printf("display file of %.1f MB to the caller (median of %d):\n",
              static_cast<double>(file.size()) / 1e6, kRepeats);
  std::printf("  no monitor            %7.3f s\n", median(none));
  std::printf("  a viewer keeping up   %7.3f s  ratio %.2f  (the viewer got %.1f KB of screens)\n",
              median(keepingUp), median(keepingUp) / median(none), static_cast<double>(shown) / 1e3);
  std::printf("  a viewer reading none %7.3f s  ratio %.2f\n", median(stuck), median(stuck) / median(none));
  std::printf("  %d reading none       %7.3f s  ratio %.2f\n", kStuckViewers, median(manyStuck),
              median(manyStuck) / median(none));

  std::string idleDir = bench::makeDoorSetup(true, "KELD!MOR.ANS", "Pick your logon\r\n");
  const double unwatched = idleDoors(idleDir, doors, seconds, false);
  const double waiting = idleDoors(idleDir, doors, seconds, true);
  std::printf("%d doors waiting for a key for %.1f s, CPU in all:\n", doors, seconds);
  std::printf("  headless              %7.3f s  %.3f%% of one core\n", unwatched,
              100.0 * unwatched / seconds);
  std::printf("  a viewer on each      %7.3f s  %.3f%% of one core\n", waiting, 100.0 * waiting / seconds);
  std::system(("rm -rf " + dir + " " + idleDir).c_str());
  return 0;
}
