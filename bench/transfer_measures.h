// What the transfer benchmarks measure each run by: the process's own CPU
// time, the time since a start, and whether the file arrived whole.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

namespace bench {

inline constexpr const char* kRz = "/usr/bin/rz";
inline constexpr const char* kSz = "/usr/bin/sz";

inline double ownCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline bool sameFile(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(x), {}) == std::string(std::istreambuf_iterator<char>(y), {});
}

}  // namespace bench
