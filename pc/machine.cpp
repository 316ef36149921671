#include "pc/machine.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pc/com_ports.h"
#include "pc/console/console.h"
#include "pc/chips/cpu.h"
#include "pc/runtime/crt.h"
#include "pc/dos/dos.h"
#include "pc/chips/keyboard.h"
#include "pc/lines/line.h"
#include "pc/machine_internal.h"
#include "pc/chips/memory.h"
#include "pc/chips/pic.h"
#include "pc/ports.h"
#include "pc/runtime/runtime.h"
#include "pc/chips/video.h"

namespace pc {
namespace {

// Host sources are looked at no more often than this in a busy loop.
constexpr int64_t kPollIntervalMicros = 1000;
// Machine calls (delivery points mostly) between two looks at the host
// clock: reading it costs more than the rest of a delivery point, and a
// busy program makes dozens of delivery points per microsecond, so these
// pass in a few.
constexpr uint32_t kCallsPerClockLook = 256;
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
// What one keyboard test cost on the PC, with the pass of the program's
// loop around it: the int 16h status call (about 150 clocks in and out of
// the BIOS), the screen library's test around it and the far call through
// the port layer's table for the ring check make about 320 clocks, 40 us
// on an 8 MHz AT, 20 us on a 16 MHz 386SX, 10 us on a 33 MHz 386. The
// 16 MHz figure, a usual machine of the kit's time, makes a cursor key's
// 2000 polls for the rest of its sequence wait 40 ms: enough for a 9600
// bps line (a byte a millisecond) and for a telnet client that sends each
// byte in its own packet several milliseconds apart, and still too short
// for anyone to notice on a lone ESC.
constexpr int64_t kInputTestMicros = 20;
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
  // Machine calls so far, wrapping: delivery points, interrupt-flag
  // restores, idle calls, waits and local screen output. They pace the
  // looks at the host clock; and a keyboard test that follows one which
  // found nothing, with no call between, is part of a tight poll.
  uint32_t machineCalls = 0;
  uint32_t nextClockLook = 0;     // machineCalls at which a delivery point looks at the host clock
  uint32_t nothingFoundAt = ~0u;  // machineCalls after the last test that found nothing
  int64_t pollTimeOwed = 0;       // host micros of a tight poll not yet spent
  int64_t lastRender = 0;
  uint32_t lastTicks = 0;
  int tickReadsSinceIdle = 0;
  uint32_t servedAtIdle = 0;  // interrupts served when the last idle call ended
  int64_t lastInput = 0;  // host monotonic micros of the last keys or line bytes taken
  // Host monotonic micros of the last idle call that found an interrupt
  // served since the one before.
  int64_t lastServed = 0;
  bool shutDown = false;
  // The console draws on the sysop's terminal: reports for standard error
  // wait until it has left, as the terminal may be standard error too.
  bool onTerminal = false;
  // Whether reports go to standard error (see reportsOnStandardError).
  bool reportsOnStandardError = false;
  std::vector<std::string> heldReports;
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

std::unique_ptr<Console> makeConsole(MachineConfig::ConsoleKind kind, const ComPorts& com, bool& onTerminal) {
  onTerminal = false;
  if (kind == MachineConfig::ConsoleKind::headless) return makeHeadlessConsole();
  if (kind == MachineConfig::ConsoleKind::automatic &&
      (!(isatty(0) && isatty(1)) || com.usesFd(0) || com.usesFd(1)))
    return makeHeadlessConsole();
  auto tty = makeTtyConsole(0, 1);
  onTerminal = tty != nullptr;
  return tty ? std::move(tty) : makeHeadlessConsole();
}

// Whether standard error leads to the caller: a COM line on the standard
// descriptors, or on descriptor 2 itself.
bool standardErrorIsCallersLine(const Machine& machine) {
  if (machine.com.usesFd(STDERR_FILENO)) return true;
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

void writeReport(const Machine& machine, std::string_view message) {
  std::string line;
  if (!machine.config.arguments.empty()) {
    const std::string& program = machine.config.arguments[0];
    line = program.substr(program.find_last_of('/') + 1) + ": ";
  }
  line += message;
  line += '\n';
  writeToStandardError(line);
}

// The local screen's text as the dump file holds it.
void writeScreenDump(Machine& machine, const std::string& text) {
  const std::string& path = machine.config.screenDumpPath;
  if (path.empty()) return;
  FILE* file = std::fopen(path.c_str(), "w");
  bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) reportToSysop("TESSEL_SCREEN_DUMP: cannot write " + path + ": " + std::strerror(errno));
}

// True when keys or line bytes came in.
bool takeHostInput(Machine& machine) {
  bool wasEmpty = machine.keyboard.empty();
  machine.console->takeInput(machine.keyboard);
  machine.keyboard.deliverDue(machine.clock.localMicros());
  bool tookLineInput = machine.com.service(machine.pic);
  if ((!wasEmpty || machine.keyboard.empty()) && !tookLineInput) return false;
  machine.lastInput = hostMonotonicMicros();
  return true;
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

template <typename Value>
struct Choice {
  std::string_view name;
  Value value;
};

constexpr Choice<MachineConfig::VideoKind> kVideoKinds[] = {{"vga", MachineConfig::VideoKind::vga},
                                                            {"color", MachineConfig::VideoKind::color},
                                                            {"ega", MachineConfig::VideoKind::ega},
                                                            {"cga", MachineConfig::VideoKind::cga},
                                                            {"mono", MachineConfig::VideoKind::mono}};
// The adapter of each TESSEL_VIDEO kind: "color" is the VGA's colour screen.
Adapter adapterOf(MachineConfig::VideoKind kind) {
  switch (kind) {
    case MachineConfig::VideoKind::ega: return Adapter::ega;
    case MachineConfig::VideoKind::cga: return Adapter::cga;
    case MachineConfig::VideoKind::mono: return Adapter::mda;
    default: return Adapter::vga;
  }
}
constexpr Choice<MachineConfig::SpeakerKind> kSpeakerKinds[] = {{"off", MachineConfig::SpeakerKind::off},
                                                                {"bell", MachineConfig::SpeakerKind::bell}};
constexpr Choice<bool> kFossilChoices[] = {{"on", true}, {"off", false}};

// The variable's value as one of the choices, left as it is when the
// variable is unset or empty; false with a message naming the choices.
template <typename Value, std::size_t N>
bool readChoice(const char* variable, const Choice<Value> (&choices)[N], Value& value, std::string& error) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return true;
  for (const Choice<Value>& choice : choices) {
    if (choice.name == text) {
      value = choice.value;
      return true;
    }
  }
  error = std::string(variable) + " must be ";
  for (std::size_t i = 0; i < N; ++i) {
    error += choices[i].name;
    error += i + 2 < N ? ", " : i + 2 == N ? " or " : "";
  }
  error += ", not \"" + std::string(text) + "\"";
  return false;
}

// The variable's value as kilobytes from 0 to max in steps of step, left as
// it is when the variable is unset or empty; false with a message naming
// the range.
bool readKilobytes(const char* variable, uint32_t max, uint32_t step, uint32_t& value, std::string& error) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return true;
  std::string_view digits(text);
  uint32_t number = 0;
  auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (failure == std::errc() && end == digits.data() + digits.size() && number <= max && number % step == 0) {
    value = number;
    return true;
  }
  error = std::string(variable) + " must be kilobytes from 0 (no driver) to " + std::to_string(max);
  if (step > 1) error += " in steps of " + std::to_string(step);
  error += ", not \"" + std::string(text) + "\"";
  return false;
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

// A test of a tight poll takes the time it took on the PC, with the host's
// input taken in meanwhile. With the host clock the time is gathered and
// spent a poll interval at a time, waiting in poll(), and the wait ends as
// soon as input comes or an interrupt is due; it is the processor's time,
// which the clock's rate does not change.
void spendInputTestTime(Machine& machine) {
  if (machine.clock.isVirtual()) {
    advanceVirtual(machine, kInputTestMicros);
    return;
  }
  machine.pollTimeOwed += kInputTestMicros;
  if (machine.pollTimeOwed < kPollIntervalMicros) return;
  int64_t now = hostMonotonicMicros();
  const int64_t end = now + machine.pollTimeOwed;
  machine.pollTimeOwed = 0;
  do {
    waitForInput(machine, end - now);
    if (takeHostInput(machine) || (machine.cpu.interruptFlag() && machine.pic.hasDeliverable())) return;
    now = hostMonotonicMicros();
  } while (now < end);
}

}  // namespace

bool MachineConfig::fromProcess(int argc, char** argv, char** envp, MachineConfig& config,
                                std::string& error) {
  config = MachineConfig{};
  for (int i = 0; i < argc; ++i) config.arguments.emplace_back(argv[i]);
  for (char** entry = envp; entry && *entry; ++entry) config.environment.emplace_back(*entry);
  config.reportsOnStandardError = true;

  if (const char* text = std::getenv("TESSEL_CLOCK"); text && *text) {
    auto clock = ClockConfig::parse(text);
    if (!clock) {
      error = "TESSEL_CLOCK must be YYYY-MM-DDTHH:MM:SS[,xRATE], a time in the years " +
              std::to_string(ClockConfig::kFirstYear) + " to " + std::to_string(ClockConfig::kLastYear) +
              " and a RATE above 0 and at most " + std::to_string(static_cast<int>(ClockConfig::kMaxRate)) +
              ", not \"" + std::string(text) + "\"";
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
  if (!readChoice("TESSEL_VIDEO", kVideoKinds, config.video, error) ||
      !readChoice("TESSEL_SPEAKER", kSpeakerKinds, config.speaker, error) ||
      !readChoice("TESSEL_FOSSIL", kFossilChoices, config.fossil, error) ||
      !readKilobytes("TESSEL_EMS", kMaxEmsKilobytes, kEmsPageKilobytes, config.emsKilobytes, error) ||
      !readKilobytes("TESSEL_XMS", kMaxXmsKilobytes, 1, config.xmsKilobytes, error))
    return false;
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
  machine.video.reset(adapterOf(config.video));
  machine.keyboard.reset();
  machine.cpu.reset();
  attachComPorts(machine);
  Dos::Config dosConfig;
  dosConfig.drives.assign(config.drives.begin(), config.drives.end());
  dosConfig.arguments = config.arguments;
  dosConfig.environment = config.environment;
  machine.dos = std::make_unique<Dos>(std::move(dosConfig));
  machine.console = makeConsole(config.console, machine.com, machine.onTerminal);
  machine.reportsOnStandardError = config.reportsOnStandardError && !standardErrorIsCallersLine(machine);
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
  machine.onTerminal = false;
  for (const std::string& message : machine.heldReports) writeReport(machine, message);
  machine.heldReports.clear();
  // What the door said last stays readable once the machine's screen is
  // gone: on the terminal it was drawn on, else on standard error.
  std::string text = screenText(machine.video);
  std::string_view shown(text.data(), text.find_last_not_of('\n') + 1);
  if (!shown.empty() && !machine.console->showAfterRestore(shown) && machine.reportsOnStandardError) {
    writeToStandardError(shown);
    writeToStandardError("\n");
  }
  writeScreenDump(machine, text);
}

void reportToSysop(std::string_view message) {
  Machine& machine = m();
  if (!machine.reportsOnStandardError) return;
  if (machine.onTerminal)
    machine.heldReports.emplace_back(message);
  else
    writeReport(machine, message);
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

inline bool clockLookDue(const Machine& machine) {
  return static_cast<int32_t>(machine.machineCalls - machine.nextClockLook) >= 0;
}

// What a delivery point takes in when it is due: with the virtual clock
// everything due by now, else the host's sources once the poll interval
// has passed.
void takeDueInput(Machine& machine) {
  if (machine.clock.isVirtual()) {
    machine.nextClockLook = machine.machineCalls;
    takeVirtualInput(machine);
    return;
  }
  machine.nextClockLook = machine.machineCalls + kCallsPerClockLook;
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
  if (machine.clock.isVirtual() || clockLookDue(machine)) takeDueInput(machine);
}

// With the virtual clock a look is due at every delivery point.
inline void deliverTo(Machine& machine) {
  ++machine.machineCalls;
  if (clockLookDue(machine) || terminationRequested()) [[unlikely]]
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
  ++machine.machineCalls;
  machine.cpu.setInterruptFlag(previous);
  takeInterrupts(machine);
}

void idle() {
  Machine& machine = m();
  ++machine.machineCalls;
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
  ++machine.machineCalls;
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

void inputTestDelivery() {
  Machine& machine = m();
  if (machine.machineCalls == machine.nothingFoundAt)
    spendInputTestTime(machine);
  else
    machine.pollTimeOwed = 0;
  deliverTo(machine);
}

void noteNothingFound() {
  Machine& machine = m();
  machine.nothingFoundAt = machine.machineCalls;
}

void noteScreenOutput() { ++m().machineCalls; }

void noteTickRead() {
  Machine& machine = m();
  if (++machine.tickReadsSinceIdle >= kTickReadsBeforeRest) idle();
}

}  // namespace pc
