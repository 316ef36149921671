/*
 * Gives a test a scratch directory and a machine with no terminal whose clock starts at a fixed
 * time. A MachineRun first collects arguments, environment and key presses; they reach the machine
 * when startMachine resets it. run then executes the body and keeps a copy of the screen text.
 */
#include "machine_harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pc/board/power_on.h"
#include "pc/board/program_runner.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/video.h"
#include "pc/console/console.h"
#include "pc/console/screen_text.h"
#include "pc/runtime/runtime.h"

namespace support {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/tessel-test-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream out(file(name), std::ios::binary);
  out << content;
}

// A file that cannot be opened reads as empty text; exists() tells the two apart.
std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

namespace keys {
pc::Keystroke character(char ch) {
  // The scan code does not matter to the kit for plain characters.
  return pc::Keystroke{static_cast<uint8_t>(ch), 0x39};
}
}  // namespace keys

pc::MachineConfig testMachineConfig() {
  pc::MachineConfig config;
  config.console = pc::MachineConfig::ConsoleKind::headless;
  config.clock = pc::ClockConfig::virtualAt(1995, 3, 7, 17, 30, 5);
  return config;
}

void startTestMachine() { pc::resetMachine(testMachineConfig()); }

MachineRun::MachineRun(std::string workingDirectory)
    : config(testMachineConfig()), workingDirectory_(std::move(workingDirectory)) {
  config.arguments = {"/doors/keldmor"};
}

void MachineRun::arguments(std::vector<std::string> args) {
  // Keeps only the program path at index 0, so a second call replaces the earlier arguments.
  config.arguments.resize(1);
  for (auto& arg : args) config.arguments.push_back(std::move(arg));
}

void MachineRun::env(const std::string& name, const std::string& value) {
  config.environment.push_back(name + "=" + value);
}

void MachineRun::press(int64_t afterMillis, pc::Keystroke key) { presses_.emplace_back(afterMillis, key); }

void MachineRun::startMachine() {
  // This moves the whole test process, and it stays there after the run.
  if (chdir(workingDirectory_.c_str()) != 0) throw std::runtime_error("chdir failed");
  pc::resetMachine(config);
  // Keys are scheduled after the reset, on the machine just started. Times are in microseconds: a
  // press at 250 ms lands 250000 after startLocalMicros.
  for (const auto& [after, key] : presses_)
    pc::keyboard().schedule(config.clock.startLocalMicros + after * 1000, key);
}

int MachineRun::run(const std::function<void()>& body) {
  startMachine();
  int code = pc::runProgram(body);
  screen_ = pc::screenText(pc::video());
  return code;
}

}  // namespace support
