// Test support: running the built programs as child processes.
#pragma once

#include <string>
#include <vector>

namespace support {

struct ProcessResult {
  int exitCode = -1;  // -1 when killed or timed out
  double cpuSeconds = 0;
};

// Runs program with args in directory, with the current environment plus
// the "NAME=value" entries given; waits at most timeoutSeconds.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& directory, const std::vector<std::string>& env,
                         double timeoutSeconds);

// The door's binary in the build tree.
std::string doorBinary();

}  // namespace support
