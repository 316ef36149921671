#include "pc/machine.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pc/com_ports.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/line.h"
#include "pc/machine_internal.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/video.h"

namespace pc {
namespace {

// Host sources are looked at no more often than this in a busy loop.
constexpr int64_t kPollIntervalMicros = 1000;
// Delivery points between two looks at the host clock: reading it costs
// more than the rest of a delivery point, and a busy program makes dozens
// of delivery points per microsecond, so these pass in a few.
constexpr int kDeliveriesPerClockLook = 256;
// The terminal is brought up to date at least this often while busy.
constexpr int64_t kRenderIntervalMicros = 30'000;
// Reads of the tick count without an idle call before the machine rests.
constexpr int kTickReadsBeforeRest = 1000;
// After this long without input, an idle call rests a few ticks more: the
// program only looks at the clock then, in steps far coarser than a tick,
// and every host wake-up costs the host more than the program's pass.
constexpr int64_t kQuietAfterMicros = 1'000'000;
constexpr int64_t kQuietRestMicros = 3 * kMicrosPerDay / kTicksPerDay;
// For this long after input an idle call does not sleep.
constexpr int64_t kInputBurstMicros = 20'000;
// Nor for this long after an idle call that found an interrupt served: the
// program's next passes (a multitasker's two idle calls in a row) come
// within microseconds.
constexpr int64_t kInterruptBurstMicros = 1'000;
// The ROM's model byte at F000:FFFE: an AT (so not a PS/2).
constexpr uint8_t kModelAt = 0xFC;

struct Machine {
  MachineConfig config;
  Clock clock;
  Video video;
  Keyboard keyboard;
  Crt crt;
  Cpu cpu;
  Pic pic;
  ComPorts com;
  std::unique_ptr<Dos> dos;
  std::unique_ptr<Console> console;
  int64_t lastPoll = 0;
  int deliveriesToClockLook = 0;
  int64_t lastRender = 0;
  uint32_t lastTicks = 0;
  int tickReadsSinceIdle = 0;
  uint32_t servedAtIdle = 0;  // interrupts served when the last idle call ended
  int64_t lastInput = 0;  // host monotonic micros of the last keys or line bytes taken
  // Host monotonic micros of the last idle call that found an interrupt
  // served since the one before.
  int64_t lastServed = 0;
  bool shutDown = false;
};

std::unique_ptr<Machine> current;

// A machine call before any set-up gets a default machine; kept out of m(),
// which every machine call goes through.
[[gnu::noinline]] Machine& startDefaultMachine() {
  resetMachine(MachineConfig{});
  return *current;
}

inline Machine& m() {
  if (!current) [[unlikely]] return startDefaultMachine();
  return *current;
}

std::unique_ptr<Console> makeConsole(MachineConfig::ConsoleKind kind, const ComPorts& com) {
  if (kind == MachineConfig::ConsoleKind::headless) return makeHeadlessConsole();
  if (kind == MachineConfig::ConsoleKind::automatic &&
      (!(isatty(0) && isatty(1)) || com.usesFd(0) || com.usesFd(1)))
    return makeHeadlessConsole();
  auto tty = makeTtyConsole(0, 1);
  return tty ? std::move(tty) : makeHeadlessConsole();
}

void takeHostInput(Machine& machine) {
  bool wasEmpty = machine.keyboard.empty();
  machine.console->takeInput(machine.keyboard);
  machine.keyboard.deliverDue(machine.clock.localMicros());
  bool tookLineInput = machine.com.service(machine.pic);
  if ((wasEmpty && !machine.keyboard.empty()) || tookLineInput) machine.lastInput = hostMonotonicMicros();
}

void takeVirtualInput(Machine& machine) {
  machine.keyboard.deliverDue(machine.clock.localMicros());
  machine.com.service(machine.pic);
}

void renderNow(Machine& machine, int64_t now) {
  machine.console->render(machine.video);
  machine.lastRender = now;
}

// Host mode: waits in poll() for at most the given time for terminal input
// or for a COM line's input or output room; not at all while a UART has
// work that needs no host event.
void waitForInput(Machine& machine, int64_t hostMicros) {
  if (machine.com.serviceDue()) return;
  std::vector<pollfd> fds;
  if (machine.console->inputFd() >= 0) fds.push_back(pollfd{machine.console->inputFd(), POLLIN, 0});
  machine.com.addPollFds(fds);
  int timeoutMs = static_cast<int>((hostMicros + 999) / 1000);
  if (fds.empty()) {
    if (timeoutMs > 0) usleep(static_cast<useconds_t>(hostMicros));
    return;
  }
  if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
    usleep(static_cast<useconds_t>(hostMicros));
}

// A COM port's setting and line: the given line, or the one its line spec names.
bool openComPort(const std::string& value, int index, ComPortSettings& settings, std::shared_ptr<Line>& line,
                 std::string& error) {
  if (!parseComPort(value, index, settings, error)) return false;
  if (line) return true;
  if (settings.lineSpec.empty()) {
    error = "no line is named";
    return false;
  }
  line = makeLine(settings.lineSpec, error);
  return line != nullptr;
}

void attachComPorts(Machine& machine) {
  for (int index = 0; index < kComPortCount; ++index) {
    std::shared_ptr<Line> line = machine.config.comLines[index];
    if (machine.config.comPorts[index].empty() && !line) continue;
    ComPortSettings settings;
    std::string error;
    if (openComPort(machine.config.comPorts[index], index, settings, line, error))
      machine.com.attach(index, settings, std::move(line));
    else
      std::fprintf(stderr, "COM%d: %s\n", index + 1, error.c_str());
  }
}

// Virtual mode: moves time on by at most micros, stopping at the next
// scheduled key.
void advanceVirtual(Machine& machine, int64_t micros) {
  int64_t now = machine.clock.localMicros();
  if (auto next = machine.keyboard.nextScheduled(); next && *next > now && *next - now < micros)
    micros = *next - now;
  machine.clock.advance(micros);
}

}  // namespace

bool MachineConfig::fromProcess(int argc, char** argv, char** envp, MachineConfig& config,
                                std::string& error) {
  config = MachineConfig{};
  for (int i = 0; i < argc; ++i) config.arguments.emplace_back(argv[i]);
  for (char** entry = envp; entry && *entry; ++entry) config.environment.emplace_back(*entry);

  if (const char* text = std::getenv("TESSEL_CLOCK"); text && *text) {
    auto clock = ClockConfig::parse(text);
    if (!clock) {
      error = "TESSEL_CLOCK must be YYYY-MM-DDTHH:MM:SS[,xRATE], not \"" + std::string(text) + "\"";
      return false;
    }
    config.clock = *clock;
  }
  if (const char* text = std::getenv("TESSEL_CONSOLE"); text && *text) {
    std::string kind(text);
    if (kind == "tty") config.console = ConsoleKind::tty;
    else if (kind == "headless") config.console = ConsoleKind::headless;
    else {
      error = "TESSEL_CONSOLE must be tty or headless, not \"" + kind + "\"";
      return false;
    }
  }
  if (const char* text = std::getenv("TESSEL_SCREEN_DUMP")) config.screenDumpPath = text;
  if (const char* text = std::getenv("TESSEL_VIDEO"); text && *text) {
    std::string kind(text);
    if (kind != "color" && kind != "mono") {
      error = "TESSEL_VIDEO must be color or mono, not \"" + kind + "\"";
      return false;
    }
    config.monoVideo = kind == "mono";
  }
  for (int drive = 0; drive < 26; ++drive) {
    std::string name = "TESSEL_DRIVE_";
    name += static_cast<char>('A' + drive);
    if (const char* text = std::getenv(name.c_str())) config.drives[drive] = text;
  }
  // Last: a line takes host resources (a listening port, a pseudo-terminal)
  // that a malformed setting above would leave unused.
  for (int index = 0; index < kComPortCount; ++index) {
    std::string name = "TESSEL_COM" + std::to_string(index + 1);
    const char* text = std::getenv(name.c_str());
    if (!text || !*text) continue;
    config.comPorts[index] = text;
    ComPortSettings settings;
    if (!openComPort(text, index, settings, config.comLines[index], error)) {
      error = name + ": " + error;
      return false;
    }
  }
  return true;
}

void resetMachine(const MachineConfig& config) {
  if (current) shutDownMachine();
  // Memory starts zeroed; only a machine built again needs clearing (so the
  // pages of a single run are never touched without need).
  if (current) std::memset(realMemory(), 0, kMemorySize);
  current.reset();
  auto owner = std::make_unique<Machine>();
  Machine& machine = *owner;
  machine.config = config;
  machine.clock.configure(config.clock);
  machine.video.reset(config.monoVideo);
  machine.keyboard.reset();
  machine.cpu.reset();
  attachComPorts(machine);
  Dos::Config dosConfig;
  dosConfig.drives.assign(config.drives.begin(), config.drives.end());
  dosConfig.arguments = config.arguments;
  dosConfig.environment = config.environment;
  machine.dos = std::make_unique<Dos>(std::move(dosConfig));
  machine.console = makeConsole(config.console, machine.com);
  current = std::move(owner);
  realMemory()[linear(0xF000, 0xFFFE)] = kModelAt;
  current->crt.reset();
  current->lastTicks = current->clock.ticks();
  updateTickCount();
  std::string path = config.arguments.empty() ? std::string() : config.arguments[0];
  if (!path.empty()) {
    char resolved[4096];
    if (realpath(path.c_str(), resolved)) path = resolved;
    setProgramPath(current->dos->dosPathOf(path));
  } else {
    setProgramPath("");
  }
}

void shutDownMachine() {
  if (!current || current->shutDown) return;
  Machine& machine = *current;
  machine.shutDown = true;
  machine.com.flush();
  machine.console->render(machine.video);
  machine.console->restore();
  if (!machine.config.screenDumpPath.empty()) {
    if (FILE* file = std::fopen(machine.config.screenDumpPath.c_str(), "w")) {
      std::string text = screenText(machine.video);
      std::fwrite(text.data(), 1, text.size(), file);
      std::fclose(file);
    }
  }
}

const MachineConfig& machineConfig() { return m().config; }
Clock& clock() { return m().clock; }
Console& console() { return *m().console; }
Cpu& cpu() { return m().cpu; }
Crt& crt() { return m().crt; }
Dos& dos() { return *m().dos; }
Keyboard& keyboard() { return m().keyboard; }
Pic& pic() { return m().pic; }
Video& video() { return m().video; }
Line* comLine(int index) { return index >= 0 && index < kComPortCount ? m().com.line(index) : nullptr; }

namespace {

// What a delivery point takes in when it is due: with the virtual clock
// everything due by now, else the host's sources once the poll interval
// has passed.
void takeDueInput(Machine& machine) {
  if (machine.clock.isVirtual()) {
    machine.deliveriesToClockLook = 0;
    takeVirtualInput(machine);
    return;
  }
  machine.deliveriesToClockLook = kDeliveriesPerClockLook;
  int64_t now = hostMonotonicMicros();
  if (now - machine.lastPoll < kPollIntervalMicros) return;
  machine.lastPoll = now;
  takeHostInput(machine);
  if (now - machine.lastRender >= kRenderIntervalMicros) renderNow(machine, now);
}

// The IRQ lines a delivery point left behind while the CPU held
// interrupts, brought up to date.
inline void followHeldIrqs(Machine& machine) {
  if (machine.com.irqsHeld()) machine.com.followHeldIrqs(machine.pic);
}

// Runs the deliverable interrupts until none is left, once the
// controllers have seen every IRQ line (a handler may leave some behind).
[[gnu::noinline]] void runInterrupts(Machine& machine) {
  do {
    machine.cpu.takeHardwareInterrupts(machine.pic);
    followHeldIrqs(machine);
  } while (machine.cpu.interruptFlag() && machine.pic.hasDeliverable());
}

// While the interrupt flag is set: takes the deliverable interrupts.
inline void takeInterrupts(Machine& machine) {
  if (!machine.cpu.interruptFlag()) return;
  followHeldIrqs(machine);
  if (machine.pic.hasDeliverable()) [[unlikely]] runInterrupts(machine);
}

// The hardware's share of a delivery point that needs no host: the
// transmitters' bytes go to their lines, and interrupts are taken.
inline void runHardware(Machine& machine) {
  if (machine.com.holdsOutput()) machine.com.transmit(machine.pic, machine.cpu.interruptFlag());
  takeInterrupts(machine);
}

// What a delivery point does besides the hardware's share, when any of it
// is due. Kept out of line: most delivery points have none of it.
[[gnu::noinline]] void attend(Machine& machine) {
  checkTerminationRequest();
  if (machine.clock.isVirtual() || machine.deliveriesToClockLook <= 0) takeDueInput(machine);
}

// With the virtual clock the count stays at 0, so every delivery point
// attends to it.
inline void deliverTo(Machine& machine) {
  if (--machine.deliveriesToClockLook <= 0 || terminationRequested()) [[unlikely]]
    attend(machine);
  runHardware(machine);
}

}  // namespace

void deliver() { deliverTo(m()); }

// A port access happens after its delivery point, and what it raised is
// taken right after it, as the PC takes an interrupt after the instruction.
[[gnu::flatten]] uint8_t inb(uint16_t port) {
  Machine& machine = m();
  deliverTo(machine);
  uint8_t value = 0xFF;
  if (Pic::decodes(port)) {
    followHeldIrqs(machine);
    value = machine.pic.read(port);
  } else {
    machine.com.read(port, machine.pic, value);
  }
  takeInterrupts(machine);
  return value;
}

[[gnu::flatten]] void outb(uint16_t port, uint8_t value) {
  Machine& machine = m();
  deliverTo(machine);
  if (Pic::decodes(port)) {
    followHeldIrqs(machine);
    if (uint16_t unmasked = machine.pic.write(port, value)) machine.com.noteUnmasked(unmasked);
  } else {
    machine.com.write(port, value, machine.pic);
  }
  takeInterrupts(machine);
}

bool disableInterrupts() {
  Cpu& processor = m().cpu;
  bool previous = processor.interruptFlag();
  processor.setInterruptFlag(false);
  return previous;
}

void restoreInterrupts(bool previous) {
  Machine& machine = m();
  machine.cpu.setInterruptFlag(previous);
  takeInterrupts(machine);
}

void idle() {
  Machine& machine = m();
  machine.tickReadsSinceIdle = 0;
  checkTerminationRequest();
  runHardware(machine);
  // An interrupt served since the last idle call may have given the program
  // work (room in a ring, a byte to read): it gets its passes before the
  // machine waits, as after input.
  bool served = machine.cpu.servedInterrupts() != machine.servedAtIdle;
  if (machine.clock.isVirtual()) {
    if (!served) advanceVirtual(machine, machine.clock.microsToNextTick());
    takeVirtualInput(machine);
  } else {
    int64_t now = hostMonotonicMicros();
    if (served) machine.lastServed = now;
    renderNow(machine, now);
    // Input that came in moments ago may still be on its way through the
    // program (a cursor key is three bytes, each read in its own pass).
    if (now - machine.lastInput >= kInputBurstMicros && now - machine.lastServed >= kInterruptBurstMicros) {
      int64_t rest = machine.clock.microsToNextTick();
      if (now - machine.lastInput >= kQuietAfterMicros) rest += kQuietRestMicros;
      waitForInput(machine, machine.clock.hostMicrosFor(rest));
    }
    machine.lastPoll = hostMonotonicMicros();
    takeHostInput(machine);
    checkTerminationRequest();
  }
  takeInterrupts(machine);
  machine.servedAtIdle = machine.cpu.servedInterrupts();
}

void sleepLocal(int64_t micros) {
  Machine& machine = m();
  if (machine.clock.isVirtual()) {
    int64_t end = machine.clock.localMicros() + micros;
    while (machine.clock.localMicros() < end) {
      advanceVirtual(machine, end - machine.clock.localMicros());
      takeVirtualInput(machine);
      takeInterrupts(machine);
    }
    return;
  }
  int64_t end = hostMonotonicMicros() + machine.clock.hostMicrosFor(micros);
  renderNow(machine, hostMonotonicMicros());
  for (int64_t now = hostMonotonicMicros(); now < end; now = hostMonotonicMicros()) {
    waitForInput(machine, end - now);
    takeHostInput(machine);
    checkTerminationRequest();
    takeInterrupts(machine);
  }
}

void refreshConsole() { renderNow(m(), hostMonotonicMicros()); }

void updateTickCount() {
  Machine& machine = m();
  uint32_t ticks = machine.clock.ticks();
  uint8_t* memory = realMemory();
  if (ticks < machine.lastTicks) memory[linear(bda::kSegment, bda::kMidnight)] = 1;
  machine.lastTicks = ticks;
  for (int i = 0; i < 4; ++i) memory[linear(bda::kSegment, bda::kTicks) + i] = static_cast<uint8_t>(ticks >> (8 * i));
}

void noteTickRead() {
  Machine& machine = m();
  if (++machine.tickReadsSinceIdle >= kTickReadsBeforeRest) idle();
}

}  // namespace pc
