// How much CPU waiting doors use: starts N doors (default 1) that wait for a
// key, once for a second and once for a second plus the given seconds
// (default 10), ends them and reports their CPU time against the wall time;
// the difference of the two runs is the waiting alone, without start-up.
//
//   bench_idle_cpu [doors] [seconds] [remote]
// With "remote" each door has a caller on COM1 (a socket) instead of the
// sysop's keyboard alone.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

struct Run {
  double cpuSeconds;
  double residentMegabytes;  // per door
};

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
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  long rss = 0;
  for (pid_t child : children) rss += residentKilobytes(child);
  double cpu = 0;
  for (pid_t child : children) {
    kill(child, SIGTERM);
    int status;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  for (int caller : callers) close(caller);
  return Run{cpu, static_cast<double>(rss) / doors / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  int doors = argc > 1 ? std::atoi(argv[1]) : 1;
  double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  bool remote = argc > 3 && std::string(argv[3]) == "remote";
  std::string dir = bench::makeDoorSetup(remote, "KELD!MOR.ASC", "Pick your logon\r\n");
  Run shortRun = runDoors(dir, doors, 1, remote);
  Run longRun = runDoors(dir, doors, 1 + seconds, remote);
  double waiting = longRun.cpuSeconds - shortRun.cpuSeconds;
  std::printf("%d %s door(s) waiting for a key for %.1f s: %.3f CPU seconds in all, %.3f%% of one core "
              "(start-up and the first second: %.3f CPU seconds)\n",
              doors, remote ? "remote" : "local", seconds, waiting, 100.0 * waiting / seconds, shortRun.cpuSeconds);
  std::printf("resident memory per door while waiting: %.1f MB\n", longRun.residentMegabytes);
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
