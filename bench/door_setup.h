// The directory a benchmark runs the door in: the host's files for a
// caller with an hour left, and the door's configuration and screen.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "kit/core/host_records.h"

namespace bench {

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

template <typename RecordType>
void writeRecord(const std::string& path, const RecordType& record) {
  writeFile(path, std::string(reinterpret_cast<const char*>(record.bytes()), record.kSize));
}

// An ANSI caller at the keyboard, or on COM1 with the host's configuration
// beside the drop file; the screen is written under screenName. The drop
// file names the port driver: 0 the UART, 3 a resident FOSSIL driver.
inline std::string makeDoorSetup(bool remote, const std::string& screenName, const std::string& screen,
                                 uint8_t portDriver = 0) {
  char pattern[] = "/tmp/tessel-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  kit::DropFileRecord drop;
  drop.setSecurityLevel(100);
  drop.setMinutesLeft(60);
  drop.setFlagAt(kit::DropFileRecord::kAnsi, true);
  drop.setFlagAt(kit::DropFileRecord::kLocal, !remote);
  drop.setByteAt(kit::DropFileRecord::kComPort, 1);
  drop.setByteAt(kit::DropFileRecord::kPortDriver, portDriver);
  writeRecord(dir + "/PCEDOOR.DA0", drop);
  if (remote) writeRecord(dir + "/EXPRESS.CF0", kit::HostConfigRecord());
  writeFile(dir + "/KELD!MOR.CFG", "Y\r\n10\r\n");
  writeFile(dir + "/" + screenName, screen);
  return dir;
}

// In a door's child process, before it starts the door: a headless door
// writes its final screen to standard error, which would bury the
// benchmark's figures.
inline void quietDoorReports() {
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDERR_FILENO);
}

}  // namespace bench
