// Test support: a scratch directory, and a program run on a fresh machine
// with a virtual clock, no terminal and scripted keys.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/board/machine_config.h"
#include "pc/chips/keyboard.h"
#include "pc/io/io.h"

namespace support {

// A directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// Keystrokes of the PC keyboard that tests press.
namespace keys {
inline constexpr pc::Keystroke kEnter{13, 28};
inline constexpr pc::Keystroke kEscape{27, 1};
inline constexpr pc::Keystroke kLeft{0, 75};
inline constexpr pc::Keystroke kRight{0, 77};
inline constexpr pc::Keystroke kUp{0, 72};
inline constexpr pc::Keystroke kF1{0, 59};
pc::Keystroke character(char ch);
}  // namespace keys

// The machine tests run on: no terminal, a virtual clock starting Tuesday
// 1995-03-07 17:30:05.
pc::MachineConfig testMachineConfig();
// A fresh machine of that configuration.
void startTestMachine();

// One program run on a fresh machine: headless, virtual clock starting
// Tuesday 1995-03-07 17:30:05, working directory the given one.
class MachineRun {
 public:
  explicit MachineRun(std::string workingDirectory);

  pc::MachineConfig config;
  void arguments(std::vector<std::string> args);
  void env(const std::string& name, const std::string& value);
  // Presses a key this many milliseconds of machine time after the start.
  void press(int64_t afterMillis, pc::Keystroke key);
  // Sets up the machine (without running anything), for tests of pieces.
  void startMachine();
  // Runs body as the program and returns its exit code.
  int run(const std::function<void()>& body);
  // The local screen as text after the run.
  std::string screen() const { return screen_; }

 private:
  std::string workingDirectory_;
  std::vector<std::pair<int64_t, pc::Keystroke>> presses_;
  std::string screen_;
};

}  // namespace support
