// How much CPU waiting doors use: starts N doors (default 1) that wait for a
// key, lets them start up for a second, then reads each door's CPU clock
// before and after the given seconds (default 10) of waiting and reports
// the CPU time they took meanwhile against the wall time.
//
//   bench_idle_cpu [doors] [seconds] [remote]
// With "remote" each door has a caller on COM1 (a socket) instead of the
// sysop's keyboard alone.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "door_setup.h"

namespace {

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

double cpuSecondsOf(pid_t pid) {
  clockid_t clock;
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

double cpuSecondsOf(const std::vector<pid_t>& pids) {
  double sum = 0;
  for (pid_t pid : pids) sum += cpuSecondsOf(pid);
  return sum;
}

struct Run {
  double startCpuSeconds;  // start-up and the first second
  double waitCpuSeconds;   // the waiting after it
  double residentMegabytes;  // per door
};

// The doors' start-up takes much more CPU than their wait, and varies from
// run to run far more than the wait's whole share: the wait is measured on
// the same doors, from one second on.
constexpr double kStartUpSeconds = 1;

Run runDoors(const std::string& dir, int doors, double seconds, bool remote) {
  std::string door = std::string(TESSEL_BIN_DIR) + "/keldmor";
  std::vector<pid_t> children;
  std::vector<int> callers;
  for (int i = 0; i < doors; ++i) {
    int pair[2] = {-1, -1};
    if (remote) socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TESSEL_CONSOLE", "headless", 1);
      bench::quietDoorReports();
      if (remote) {
        dup2(pair[0], 3);
        setenv("TESSEL_COM1", "fd:3", 1);
      }
      execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(child);
    if (remote) {
      close(pair[0]);
      callers.push_back(pair[1]);
    }
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(kStartUpSeconds));
  const double started = cpuSecondsOf(children);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double waited = cpuSecondsOf(children) - started;
  long rss = 0;
  for (pid_t child : children) rss += residentKilobytes(child);
  for (pid_t child : children) {
    kill(child, SIGTERM);
    int status;
    waitpid(child, &status, 0);
  }
  for (int caller : callers) close(caller);
  return Run{started, waited, static_cast<double>(rss) / doors / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  int doors = argc > 1 ? std::atoi(argv[1]) : 1;
  double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  bool remote = argc > 3 && std::string(argv[3]) == "remote";
  std::string dir = bench::makeDoorSetup(remote, "KELD!MOR.ASC", "Pick your logon\r\n");
  const Run run = runDoors(dir, doors, seconds, remote);
  const double waiting = run.waitCpuSeconds;
  std::printf("%d %s door(s) waiting for a key for %.1f s: %.3f CPU seconds in all, %.3f%% of one core "
              "(start-up and the first second: %.3f CPU seconds)\n",
              doors, remote ? "remote" : "local", seconds, waiting, 100.0 * waiting / seconds, run.startCpuSeconds);
  std::printf("resident memory per door while waiting: %.1f MB\n", run.residentMegabytes);
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
