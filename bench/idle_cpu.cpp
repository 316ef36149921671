// How much CPU waiting doors use: starts N doors (default 1) that wait for a
// key for the given seconds (default 10), then ends them and reports their
// CPU time against the wall time.
//
//   bench_idle_cpu [doors] [seconds]
#include <signal.h>
#include <sys/resource.h>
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

namespace {

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A local caller with an hour left, and the door's files.
std::string makeSetup() {
  char pattern[] = "/tmp/tessel-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string drop(1704, '\0');
  drop[1143] = 100;                // security level
  drop[1317] = 60;                 // minutes left
  drop[1319] = drop[1383] = 1;     // ANSI, local
  writeFile(dir + "/PCEDOOR.DA0", drop);
  writeFile(dir + "/KELD!MOR.CFG", "Y\r\n10\r\n");
  writeFile(dir + "/KELD!MOR.ASC", "Pick your logon\r\n");
  return dir;
}

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int doors = argc > 1 ? std::atoi(argv[1]) : 1;
  double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  std::string dir = makeSetup();
  std::string door = std::string(TESSEL_BIN_DIR) + "/keldmor";

  std::vector<pid_t> children;
  for (int i = 0; i < doors; ++i) {
    pid_t child = fork();
    if (child == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TESSEL_CONSOLE", "headless", 1);
      execl(door.c_str(), door.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(child);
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
  std::printf("%d door(s) waiting for a key for %.1f s: %.3f CPU seconds in all, %.3f%% of one core\n", doors,
              seconds, cpu, 100.0 * cpu / seconds);
  std::printf("resident memory per door while waiting: %.1f MB\n", static_cast<double>(rss) / doors / 1024.0);
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
