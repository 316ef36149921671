// Files for a transfer's end-to-end test: contents from a seed, and files
// written into a folder with times two seconds apart, as a DOS time can
// hold them, so that a test can tell each file's time arrived with it.
#pragma once

#include <utime.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <string>

#include "machine_harness.h"

namespace support {

// 7 March 1995 17:30:04 UTC: the first file's time.
inline constexpr time_t kFirstFileTime = 794597404;

inline std::string patterned(std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string content(size, '\0');
  for (char& ch : content) ch = static_cast<char>(random());
  return content;
}

// Writes each file (its name and content) into folder of dir, the first
// at kFirstFileTime and each next one two seconds later.
template <typename Files>
void writeTimedFiles(const TempDir& dir, const std::string& folder, const Files& files) {
  time_t when = kFirstFileTime;
  for (const auto& file : files) {
    const std::string path = folder + "/" + file.name;
    dir.write(path, file.content);
    utimbuf times{when, when};
    utime(dir.file(path).c_str(), &times);
    when += 2;
  }
}

}  // namespace support
