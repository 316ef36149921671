// The machine: one PC per process, made of the parts below, configured once
// at start from the environment (or by a test) and reset as a whole so that
// a test can run a fresh program in the same process.
//
// Delivery points: every machine call (port I/O, BIOS data reads, keyboard
// tests, software interrupts, the idle call) takes in what the host has for
// the machine: terminal input, due scheduled keys, a termination request,
// the COM lines' input, output room and modem lines (through their UARTs).
// Host sources are polled at most once per millisecond, and the host clock
// that tells is read only every few dozen delivery points, so a tight loop
// stays cheap; with the virtual clock they are polled at every delivery
// point. Then, while the CPU's interrupt flag is set, the handlers of
// deliverable hardware interrupts run. The idle call sleeps in poll() until
// terminal or line input arrives, a line can take more output, or the next
// clock tick; with the virtual clock it moves time on instead.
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
class Line;
class Pic;
class Video;

struct MachineConfig {
  enum class ConsoleKind { automatic, tty, headless };

  ClockConfig clock;
  ConsoleKind console = ConsoleKind::automatic;
  std::string screenDumpPath;  // TESSEL_SCREEN_DUMP
  bool monoVideo = false;      // TESSEL_VIDEO=mono
  bool speakerOff = false;     // TESSEL_SPEAKER=off: tones are never heard
  // Host directories of drives A: .. Z:; empty for none. C: defaults to "/".
  std::array<std::string, 26> drives;
  // The program's command line (argument 0 is the program) and environment
  // ("NAME=value" entries, as DOS keeps them).
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  // TESSEL_COM1..8: "LINESPEC[,uart=8250|16450|16550|16550a][,base=0xNNN]
  // [,irq=N]" (see com_ports.h); empty for no UART at that port.
  std::array<std::string, 8> comPorts;
  // The lines behind the COM ports, in place of their line specs (tests
  // keep a LoopbackLine here; a port with a line and no setting gets a
  // 16550A at its standard address). fromProcess builds them from the specs.
  std::array<std::shared_ptr<Line>, 8> comLines;

  // Reads the TESSEL_* variables and builds the COM ports' lines (a
  // tcp-listen line listens here, and waits for its caller only when the
  // program opens its port); arguments and environment come from the
  // process. Returns false with a message for a malformed setting or a line
  // that cannot be set up.
  static bool fromProcess(int argc, char** argv, char** envp, MachineConfig& config,
                          std::string& error);
};

// Builds a fresh machine from the configuration (dropping the previous one).
// A COM port whose setting is malformed or whose line cannot be built is
// reported on standard error and left without a UART.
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
Pic& pic();
Video& video();
// The line behind COM port index (0..7), or nullptr when none is attached.
Line* comLine(int index);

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
