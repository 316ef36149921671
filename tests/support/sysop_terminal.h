// Test support: the sysop's terminal, played by a pseudo-terminal in the
// place of standard input and output, where the machine finds its terminal.
#pragma once

#include <string>
#include <thread>

#include "pc/board/machine_config.h"
#include "pc/io/io.h"

namespace support {

// While it lives, standard input and output are the slave of a
// pseudo-terminal; a thread takes what is written there.
class SysopTerminal {
 public:
  SysopTerminal();
  ~SysopTerminal() { finish(); }
  SysopTerminal(const SysopTerminal&) = delete;
  SysopTerminal& operator=(const SysopTerminal&) = delete;

  bool ready() const { return reader_.joinable(); }
  // Types bytes on the terminal, all at once.
  void type(const std::string& bytes);
  // Shuts the machine down (its console leaves the terminal), puts
  // standard input and output back and returns what the terminal got.
  std::string finish();

 private:
  int master_ = -1, savedIn_ = -1, savedOut_ = -1;
  std::thread reader_;
  std::string received_;
};

// The test machine (testMachineConfig) with its console on the terminal.
pc::MachineConfig terminalMachineConfig();

}  // namespace support
