// The machine: one PC per process, made of the parts below, configured once
// at start from the environment (or by a test) and reset as a whole so that
// a test can run a fresh program in the same process.
//
// Delivery points: every machine call (port I/O, BIOS data reads, keyboard
// tests, software interrupts, the idle call) takes in what the host has for
// the machine: terminal input, due scheduled keys, a termination request.
// Host sources are polled at most once per millisecond, so a tight loop
// stays cheap. The idle call sleeps in poll() until input arrives or the
// next clock tick; with the virtual clock it moves time on instead.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"

namespace pc {

class Clock;
class Console;
class Cpu;
class Crt;
class Dos;
class Keyboard;
class Video;

struct MachineConfig {
  enum class ConsoleKind { automatic, tty, headless };

  ClockConfig clock;
  ConsoleKind console = ConsoleKind::automatic;
  std::string screenDumpPath;  // TESSEL_SCREEN_DUMP
  bool monoVideo = false;      // TESSEL_VIDEO=mono
  // Host directories of drives A: .. Z:; empty for none. C: defaults to "/".
  std::array<std::string, 26> drives;
  // The program's command line (argument 0 is the program) and environment
  // ("NAME=value" entries, as DOS keeps them).
  std::vector<std::string> arguments;
  std::vector<std::string> environment;

  // Reads the TESSEL_* variables; arguments and environment come from the
  // process. Returns false with a message for a malformed setting.
  static bool fromProcess(int argc, char** argv, char** envp, MachineConfig& config,
                          std::string& error);
};

// Builds a fresh machine from the configuration (dropping the previous one).
void resetMachine(const MachineConfig& config);
// Ends the machine's use of the host: restores the terminal, writes the
// screen dump. Safe to call more than once.
void shutDownMachine();
const MachineConfig& machineConfig();

Clock& clock();
Console& console();
Cpu& cpu();
Crt& crt();
Dos& dos();
Keyboard& keyboard();
Video& video();

// A delivery point; machine calls make it themselves.
void deliver();
// The idle call: sleeps until input or the next clock tick (at most one
// sleep per tick), or, with the virtual clock, moves time to the next tick
// or scheduled key.
void idle();
// Waits the given local time, taking in input meanwhile.
void sleepLocal(int64_t micros);
// Shows video memory on the console now.
void refreshConsole();

}  // namespace pc
