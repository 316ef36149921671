// Test support: running the built programs as child processes.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

#include "patience.h"

namespace support {

struct ProcessResult {
  int exitCode = -1;  // -1 when killed or timed out
  double cpuSeconds = 0;
};

// Runs program with args in directory, with the current environment plus
// the "NAME=value" entries given; waits at most timeoutSeconds.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& directory, const std::vector<std::string>& env,
                         double timeoutSeconds = kPatience.count());

// A program running in the background; killed when destroyed unless it
// has been waited for.
class BackgroundProcess {
 public:
  // keepFds: descriptors of the test passed on under the same numbers.
  BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::string& directory, const std::vector<std::string>& env,
                    const std::vector<int>& keepFds = {}, int stdinFd = -1, int stdoutFd = -1);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Waits for the end; the exit code, or -1 when it did not end in time
  // (the process is then killed).
  int wait(double timeoutSeconds = kPatience.count());
  bool running();
  // CPU time of the process, once it has ended.
  double cpuSeconds() const;

 private:
  int pid_ = -1;
  int exitCode_ = -1;
  rusage usage_{};
};

// The door's binary in the build tree.
std::string doorBinary();

}  // namespace support
