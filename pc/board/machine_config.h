// The machine's configuration: read from the TESSEL_* variables, or built
// by a test, before power-on builds the machine from it (power_on.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/chips/clock.h"
#include "pc/host/trace.h"

namespace pc {

class Line;
class MonitorSocket;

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
  enum class ConsoleKind { automatic, tty, headless, monitor };
  // The display adapter. The colour kinds all get the colour text screen
  // (video memory at B800h); mono gets the monochrome one (B000h).
  enum class VideoKind { vga, color, ega, cga, mono };
  // What the sysop hears of the PC speaker; automatic leaves it to the console.
  enum class SpeakerKind { automatic, off, bell };

  ClockConfig clock;
  ConsoleKind console = ConsoleKind::automatic;
  // TESSEL_CONSOLE=monitor:PATH: the socket the screen is served on
  // (fromProcess opens it).
  std::shared_ptr<MonitorSocket> monitor;
  std::string screenDumpPath;                    // TESSEL_SCREEN_DUMP
  std::optional<trace::Setting> trace;           // TESSEL_TRACE: the call's trace, if any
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
  // The environment as the host gave it, before its DOS form.
  std::vector<std::string> hostEnvironment;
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
  static bool fromProcess(int argc, char** argv, char** envp, MachineConfig& config, std::string& error);
};

}  // namespace pc
