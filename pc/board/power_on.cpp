#include "pc/board/power_on.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pc/bios/bios_services.h"
#include "pc/bios/data_area.h"
#include "pc/bios/interrupt_ends.h"
#include "pc/board/machine.h"
#include "pc/board/machine_state.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/memory.h"
#include "pc/chips/pic.h"
#include "pc/chips/speaker.h"
#include "pc/chips/video.h"
#include "pc/console/console.h"
#include "pc/console/headless.h"
#include "pc/console/monitor.h"
#include "pc/console/screen_text.h"
#include "pc/console/tty.h"
#include "pc/dos/dos.h"
#include "pc/dos/int21.h"
#include "pc/drivers/fossil_interface.h"
#include "pc/drivers/memory_drivers.h"
#include "pc/host/program_path.h"
#include "pc/host/sysop_report.h"
#include "pc/host/trace.h"
#include "pc/lines/line.h"
#include "pc/runtime/crt.h"

namespace pc {
namespace {

using detail::currentMachine;

// Whether a COM port's line, behind a UART or the FOSSIL driver, uses the
// host descriptor.
bool comLineUsesFd(const Machine& machine, int fd) {
  if (machine.com.usesFd(fd)) return true;
  for (const auto& line : machine.fossilLines)
    if (line && line->pollFd() == fd) return true;
  return false;
}

std::string programName(const MachineConfig& config) {
  if (config.arguments.empty()) return {};
  const std::string& program = config.arguments[0];
  return program.substr(program.find_last_of('/') + 1);
}

std::unique_ptr<Console> makeConsole(MachineConfig::ConsoleKind kind, const Machine& machine,
                                     bool& onTerminal) {
  onTerminal = false;
  if (kind == MachineConfig::ConsoleKind::headless) return makeHeadlessConsole();
  if (kind == MachineConfig::ConsoleKind::monitor)
    return machine.config.monitor ? makeMonitorConsole(machine.config.monitor, programName(machine.config))
                                  : makeHeadlessConsole();
  if (kind == MachineConfig::ConsoleKind::automatic &&
      (!(isatty(0) && isatty(1)) || comLineUsesFd(machine, 0) || comLineUsesFd(machine, 1)))
    return makeHeadlessConsole();
  auto tty = makeTtyConsole(0, 1);
  onTerminal = tty != nullptr;
  return tty ? std::move(tty) : makeHeadlessConsole();
}

// Whether standard error leads to the caller: a COM line on the standard
// descriptors, or on descriptor 2 itself.
bool standardErrorIsCallersLine(const Machine& machine) {
  if (comLineUsesFd(machine, STDERR_FILENO)) return true;
  for (int index = 0; index < kComPortCount; ++index) {
    ComPortSettings settings;
    std::string ignored;
    const std::string& value = machine.config.comPorts[index];
    if (!value.empty() && parseComPort(value, index, settings, ignored) && settings.lineSpec == "stdio")
      return true;
  }
  return false;
}

void writeToStandardError(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The local screen's text as the dump file holds it.
void writeScreenDump(Machine& machine, const std::string& text) {
  const std::string& path = machine.config.screenDumpPath;
  if (path.empty()) return;
  FILE* file = std::fopen(path.c_str(), "w");
  bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) reportToSysop("TESSEL_SCREEN_DUMP: cannot write " + path + ": " + std::strerror(errno));
}

// The tick count a trace stamps its events with: the clock's, read
// without the BIOS's bookkeeping of a program's reads.
uint32_t traceTicks() { return clock().ticks(); }

// What the lines read the machine's local time through.
int64_t localMicrosNow() { return clock().localMicros(); }

// The adapter of each TESSEL_VIDEO kind: "color" is the VGA's colour screen.
Adapter adapterOf(MachineConfig::VideoKind kind) {
  switch (kind) {
    case MachineConfig::VideoKind::ega: return Adapter::ega;
    case MachineConfig::VideoKind::cga: return Adapter::cga;
    case MachineConfig::VideoKind::mono: return Adapter::mda;
    default: return Adapter::vga;
  }
}

void attachComPorts(Machine& machine) {
  for (int index = 0; index < kComPortCount; ++index) {
    std::shared_ptr<Line> line = machine.config.comLines[index];
    if (machine.config.comPorts[index].empty() && !line) continue;
    ComPortSettings settings;
    std::string error;
    if (openComPort(machine.config.comPorts[index], index, settings, line, error)) {
      line->setLocalTimeSource(localMicrosNow);
      if (machine.config.fossil)
        machine.fossilLines[index] = std::move(line);
      else
        machine.com.attach(index, settings, std::move(line));
    } else {
      std::fprintf(stderr, "COM%d: %s\n", index + 1, error.c_str());
    }
  }
}

// Where the FOSSIL driver keeps its name: a few dozen bytes of the ROM
// area that no program uses.
constexpr uint16_t kFossilIdentificationSegment = 0xFE00;

// A status call that finds no input waiting is part of a tight poll, like
// a keyboard test that finds nothing: a loop that tests the keyboard and
// the port with nothing else between (a cursor key's wait for the rest of
// its sequence) takes the time it took on the PC.
void noteIfNothingFound(bool statusCall, const Registers& regs) {
  if (statusCall && (regs.ah() & fossil::line_status::kInputWaiting) == 0) noteNothingFound();
}

[[gnu::noinline]] void callFossilInFull(Registers& regs) {
  const bool statusCall = regs.ah() == fossil::function::kStatus;
  m().fossil->callInFull(regs);
  noteIfNothingFound(statusCall, regs);
}

// The driver's quick answers make no call, so that the usual call saves
// no registers. The vector points here only while the machine that made
// the driver resident stands.
void callFossil(Registers& regs) {
  const bool statusCall = regs.ah() == fossil::function::kStatus;
  if (!currentMachine->fossil->answerQuickly(regs)) return callFossilInFull(regs);
  noteIfNothingFound(statusCall, regs);
}

// The line of the driver's port, once its caller is there (a listening
// line waits for it now, as a UART's line does at the program's first
// access); nullptr when nothing is attached or no caller can come.
Line* fossilLine(Machine& machine, int port) {
  std::shared_ptr<Line>& line = machine.fossilLines[port];
  if (!line || line->answered()) return line.get();
  std::shared_ptr<Line> waiting = std::move(line);  // gone while it waits, as a UART's port
  std::string error;
  if (!waiting->answer(error, waitForCaller)) {
    reportToSysop("COM" + std::to_string(port + 1) + ": " + error);
    return nullptr;
  }
  line = std::move(waiting);
  return line.get();
}

// With TESSEL_FOSSIL=on: the driver, resident on int 14h.
void makeFossilResident(Machine& machine) {
  if (!machine.config.fossil) return;
  machine.fossil = std::make_unique<FossilDriver>([&machine](int port) { return fossilLine(machine, port); },
                                                  idle, kFossilIdentificationSegment);
  cpu().setVector(fossil::kInterrupt, callFossil);
}

// What the parts below the board reach it through.
constexpr CpuHooks kBoardHooks{.deliver = deliver,
                               .halt = idle,
                               .waitLocal = sleepLocal,
                               .in = inb,
                               .out = outb,
                               .keyboardTest = inputTestDelivery,
                               .keyboardFoundNothing = noteNothingFound,
                               .screenOutput = noteScreenOutput,
                               .gate = &detail::fastPath.gate};

void buildDefaultMachine() { resetMachine(MachineConfig{}); }
// Before any set-up the board's first call builds the default machine.
[[maybe_unused]] const bool defaultMachineStartSet = (setDefaultMachineStart(buildDefaultMachine), true);

}  // namespace

void resetMachine(const MachineConfig& config) {
  if (currentMachine) shutDownMachine();
  // Memory starts zeroed; only a machine built again needs clearing (so the
  // pages of a single run are never touched without need).
  if (currentMachine) std::memset(realMemory(), 0, kMemorySize);
  // The previous machine goes in the reverse order of its building: the
  // console, DOS, then the COM ports with their lines.
  setConsole(nullptr);
  setDos(nullptr);
  currentMachine.reset();
  detail::fastPath = detail::FastPath{};
  auto owner = std::make_unique<Machine>(detail::fastPath, reportToSysop, waitForCaller);
  Machine& machine = *owner;
  machine.config = config;
  clock() = Clock{};
  clock().configure(config.clock);
  video() = Video{};
  video().reset(adapterOf(config.video));
  keyboard() = Keyboard{};
  keyboard().reset();
  pic() = Pic{};
  speaker() = Speaker{};
  cpu() = Cpu{};
  cpu().reset();
  cpu().setHooks(kBoardHooks);
  installInterruptEnds(cpu());
  installBiosServices(cpu());
  attachComPorts(machine);
  Dos::Config dosConfig;
  dosConfig.drives.assign(config.drives.begin(), config.drives.end());
  dosConfig.arguments = config.arguments;
  dosConfig.environment = config.environment;
  dosConfig.hostEnvironment = config.hostEnvironment;
  // What the lines hold reaches the callers before the child holds the
  // machine (nothing polls the lines while it runs).
  dosConfig.childStarts = [] {
    m().com.flush();
    if (m().fossil) m().fossil->flush();
    console().suspend();
  };
  dosConfig.childEnded = [] { console().resume(); };
  setDos(std::make_unique<Dos>(std::move(dosConfig)));
  installDosServices(cpu());
  bool onTerminal = false;
  setConsole(makeConsole(config.console, machine, onTerminal));
  sendSysopReports(config.reportsOnStandardError && !standardErrorIsCallersLine(machine), programName(config));
  if (onTerminal) holdSysopReports();
  trace::setTickSource(traceTicks);
  if (config.trace) trace::start(*config.trace);
  currentMachine = std::move(owner);
  crt() = Crt{};
  crt().reset(config.speaker != MachineConfig::SpeakerKind::off);
  resetBiosData();
  makeFossilResident(*currentMachine);
  installMemoryDrivers(config.emsKilobytes, config.xmsKilobytes);
  setProgramPath(dos().programPath());
}

void shutDownMachine() {
  if (!currentMachine || currentMachine->shutDown) return;
  Machine& machine = *currentMachine;
  machine.shutDown = true;
  machine.com.flush();
  if (machine.fossil) machine.fossil->flush();
  console().render(video());
  console().restore();
  releaseSysopReports();
  // What the door said last stays readable once the machine's screen is
  // gone: on the terminal it was drawn on, else on standard error.
  std::string text = screenText(video());
  std::string_view shown(text.data(), text.find_last_not_of('\n') + 1);
  if (!shown.empty() && !console().showAfterRestore(shown) && sysopReportsOnStandardError()) {
    writeToStandardError(shown);
    writeToStandardError("\n");
  }
  writeScreenDump(machine, text);
  trace::stop();
}

const MachineConfig& machineConfig() { return m().config; }

bool transmitBurstConfigured(uint16_t base) { return m().com.transmitBurstAt(base); }

}  // namespace pc
