/*
 * Swaps standard input and output for a pseudo-terminal and collects what is written there on a
 * reader thread. That thread alone touches the received text until finish joins it. Create this
 * object before starting the machine, so that the console finds the terminal.
 */
#include "sysop_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "machine_harness.h"
#include "pc/board/power_on.h"

namespace support {

SysopTerminal::SysopTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // An early return leaves the reader unstarted, so ready() is false.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return;
  // Text still buffered would otherwise come out on the pseudo-terminal.
  std::fflush(stdout);
  savedIn_ = dup(STDIN_FILENO);
  savedOut_ = dup(STDOUT_FILENO);
  dup2(slave, STDIN_FILENO);
  dup2(slave, STDOUT_FILENO);
  close(slave);
  reader_ = std::thread([this] {
    char buffer[4096];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;)
      received_.append(buffer, static_cast<std::size_t>(n));
  });
}

void SysopTerminal::type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

std::string SysopTerminal::finish() {
  // A second call, as from the destructor, skips this block and returns the same text.
  if (master_ >= 0 && reader_.joinable()) {
    // The console has to leave while the terminal is still on descriptors 0 and 1.
    pc::shutDownMachine();
    dup2(savedIn_, STDIN_FILENO);
    dup2(savedOut_, STDOUT_FILENO);
    close(savedIn_);
    close(savedOut_);
    reader_.join();  // the slave is closed everywhere now: the master reads its end
  }
  if (master_ >= 0) close(master_);
  master_ = -1;
  return received_;
}

pc::MachineConfig terminalMachineConfig() {
  pc::MachineConfig config = testMachineConfig();
  config.console = pc::MachineConfig::ConsoleKind::tty;
  return config;
}

}  // namespace support
