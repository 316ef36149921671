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
//
// A keyboard test repeated with nothing else between (a tight poll, such
// as a cursor key's wait for the rest of its sequence) takes the time it
// took on the PC: with the host clock the machine waits in poll() for the
// host's input meanwhile, ending the wait when input comes; with the
// virtual clock it moves time on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/chips/clock.h"

namespace pc {

class Line;

// Memory the EMS and XMS drivers offer when the environment says nothing:
// what a memory manager on a PC of the time gave, and room for the
// swapper's image of the whole 640 KB many times over.
inline constexpr uint32_t kDefaultEmsKilobytes = 4096;
inline constexpr uint32_t kDefaultXmsKilobytes = 4096;
// The most they can offer: the EMS 4.0 limit of 2048 pages of 16 KB, and
// the extended memory an XMS 2.0 driver can count in its 16-bit reply.
inline constexpr uint32_t kEmsPageKilobytes = 16;
inline constexpr uint32_t kMaxEmsKilobytes = 2048 * kEmsPageKilobytes;
inline constexpr uint32_t kMaxXmsKilobytes = 65535;

struct MachineConfig {
  enum class ConsoleKind { automatic, tty, headless };
  // The display adapter. The colour kinds all get the colour text screen
  // (video memory at B800h); mono gets the monochrome one (B000h).
  enum class VideoKind { vga, color, ega, cga, mono };
  // What the sysop hears of the PC speaker; automatic leaves it to the console.
  enum class SpeakerKind { automatic, off, bell };

  ClockConfig clock;
  ConsoleKind console = ConsoleKind::automatic;
  std::string screenDumpPath;                    // TESSEL_SCREEN_DUMP
  VideoKind video = VideoKind::vga;              // TESSEL_VIDEO
  SpeakerKind speaker = SpeakerKind::automatic;  // TESSEL_SPEAKER
  bool fossil = false;                           // TESSEL_FOSSIL=on: a FOSSIL driver is resident
  // TESSEL_EMS, TESSEL_XMS: kilobytes of expanded and extended memory the
  // drivers offer; 0 for no driver.
  uint32_t emsKilobytes = kDefaultEmsKilobytes;
  uint32_t xmsKilobytes = kDefaultXmsKilobytes;
  // What the machine and the kit report besides the local screen (the final
  // screen of a headless machine, a screen dump that could not be written, a
  // host file found unusable) goes to standard error: fromProcess sets it,
  // so a machine a test builds stays quiet. Even then nothing goes there
  // while standard error is the caller's line (a COM line on stdio or on
  // descriptor 2).
  bool reportsOnStandardError = false;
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
// Ends the machine's use of the host: restores the terminal and leaves the
// final screen readable (on the terminal, or for a headless machine on
// standard error, see reportsOnStandardError), writes the screen dump. Safe
// to call more than once.
void shutDownMachine();
// Tells the sysop something the local screen does not show: one line on
// standard error after the program's name, when the configuration
// reportsOnStandardError; else nothing.
void reportToSysop(std::string_view message);
const MachineConfig& machineConfig();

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

// The I/O port bus: byte reads and writes reach the interrupt controllers
// and the UARTs at their addresses; an address nothing answers reads 0xFF.
// Every access is a delivery point.
uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);

// cli: clears the interrupt flag and returns what it was.
bool disableInterrupts();
// Puts the interrupt flag back as disableInterrupts() returned it; setting
// it takes the hardware interrupts that were held meanwhile.
void restoreInterrupts(bool previous);

// The delivery point of a keyboard test. A test that follows one which
// found nothing, with no other machine call between (a tight poll: no
// output, no port access, no idle call), first takes the time a test took
// on the PC, taking in input meanwhile; a loop of 2000 tests thus spans
// tens of milliseconds, as it did there, while a loop that does other work
// between its tests pays nothing.
void inputTestDelivery();
// The keyboard test found nothing waiting.
void noteNothingFound();
// The program wrote to the local screen (work between two keyboard tests).
void noteScreenOutput();

}  // namespace pc
