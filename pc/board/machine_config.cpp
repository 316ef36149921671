/*
 * Builds a MachineConfig from the process's arguments, its environment and the TESSEL_* variables.
 * An unset variable leaves its field at the default, and the first malformed one ends the work
 * with a message in error that names the variable. Settings that need only their text checked come
 * first, then the DOS environment is derived from the drives, and the monitor socket and COM lines
 * are opened at the end. The reading helpers return true to go on, while refuseEmpty returns true
 * to stop.
 */
#include "pc/board/machine_config.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "pc/board/com_ports.h"
#include "pc/console/monitor.h"
#include "pc/dos/environment.h"

namespace pc {
namespace {

// One accepted spelling and the value it selects. The same table serves the match and the error
// text, so an entry added to it appears in both.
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
// SpeakerKind::automatic has no spelling here: it is what remains when the variable is unset.
constexpr Choice<MachineConfig::SpeakerKind> kSpeakerKinds[] = {{"off", MachineConfig::SpeakerKind::off},
                                                                {"bell", MachineConfig::SpeakerKind::bell}};
constexpr Choice<bool> kFossilChoices[] = {{"on", true}, {"off", false}};

// The variable's value as one of the choices, left as it is when the
// variable is unset; false with a message naming the choices (an empty
// value names none).
template <typename Value, std::size_t N>
bool readChoice(const char* variable, const Choice<Value> (&choices)[N], Value& value, std::string& error) {
  const char* text = std::getenv(variable);
  if (!text) return true;
  for (const Choice<Value>& choice : choices) {
    // The match is exact and case-sensitive, so "VGA" is refused where "vga" is taken.
    if (choice.name == text) {
      value = choice.value;
      return true;
    }
  }
  error = std::string(variable) + " must be ";
  for (std::size_t i = 0; i < N; ++i) {
    error += choices[i].name;
    // With five choices, i = 0 to 2 add a comma, i = 3 adds " or " and i = 4 adds nothing: "vga,
    // color, ega, cga or mono". With two, i = 0 already adds " or ".
    error += i + 2 < N ? ", " : i + 2 == N ? " or " : "";
  }
  error += ", not \"" + std::string(text) + "\"";
  return false;
}

// The variable's value as kilobytes from 0 to max in steps of step, left as
// it is when the variable is unset; false with a message naming the range
// (an empty value is no number).
bool readKilobytes(const char* variable, uint32_t max, uint32_t step, uint32_t& value, std::string& error) {
  const char* text = std::getenv(variable);
  if (!text) return true;
  std::string_view digits(text);
  uint32_t number = 0;
  auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The end check refuses trailing text such as "64K", and from_chars itself fails on an empty
  // value, a sign, a leading space or a number too large for 32 bits. With a step of 16, 4096
  // passes and 100 does not (remainder 4); 0 passes any step.
  if (failure == std::errc() && end == digits.data() + digits.size() && number <= max && number % step == 0) {
    value = number;
    return true;
  }
  error = std::string(variable) + " must be kilobytes from 0 (no driver) to " + std::to_string(max);
  if (step > 1) error += " in steps of " + std::to_string(step);
  error += ", not \"" + std::string(text) + "\"";
  return false;
}

// A variable set to nothing: refused like any value that names nothing
// usable, since the sysop who set it meant something.
bool refuseEmpty(const std::string& variable, const char* text, const char* expected, std::string& error) {
  // The text must not be null: callers test for an unset variable first.
  if (*text != '\0') return false;
  error = variable + " must be " + expected + ", not \"\"";
  return true;
}

}  // namespace

bool MachineConfig::fromProcess(int argc, char** argv, char** envp, MachineConfig& config,
                                std::string& error) {
  // Clears whatever a reused config held. After a false return it may be partly filled.
  config = MachineConfig{};
  for (int i = 0; i < argc; ++i) config.arguments.emplace_back(argv[i]);
  for (char** entry = envp; entry && *entry; ++entry) config.environment.emplace_back(*entry);
  config.reportsOnStandardError = true;

  if (const char* text = std::getenv("TESSEL_CLOCK")) {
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
  std::string monitorPath;
  if (const char* text = std::getenv("TESSEL_CONSOLE")) {
    std::string kind(text);
    if (kind == "tty") {
      config.console = ConsoleKind::tty;
    } else if (kind == "headless") {
      config.console = ConsoleKind::headless;
    } else if (kind.starts_with("monitor:") && kind.size() > 8) {
      // The 8 is the length of "monitor:", so the size test above ensures a path that is not
      // empty. The opening step further down relies on that: an empty monitorPath means no socket
      // was asked for.
      config.console = ConsoleKind::monitor;
      monitorPath = kind.substr(8);
    } else {
      error = "TESSEL_CONSOLE must be tty, headless or monitor:PATH, not \"" + kind + "\"";
      return false;
    }
  }
  if (const char* text = std::getenv("TESSEL_SCREEN_DUMP")) {
    if (refuseEmpty("TESSEL_SCREEN_DUMP", text, "a file's path", error)) return false;
    config.screenDumpPath = text;
  }
  if (const char* text = std::getenv("TESSEL_TRACE")) {
    // The assignment's result is tested: a parse that yields no setting fails the whole
    // configuration, with the parser's message in error.
    if (!(config.trace = trace::parseSetting(text, error))) return false;
  }
  // The chain stops at the first failure, so a later reader cannot overwrite its message.
  if (!readChoice("TESSEL_VIDEO", kVideoKinds, config.video, error) ||
      !readChoice("TESSEL_SPEAKER", kSpeakerKinds, config.speaker, error) ||
      !readChoice("TESSEL_FOSSIL", kFossilChoices, config.fossil, error) ||
      !readKilobytes("TESSEL_EMS", kMaxEmsKilobytes, kEmsPageKilobytes, config.emsKilobytes, error) ||
      !readKilobytes("TESSEL_XMS", kMaxXmsKilobytes, 1, config.xmsKilobytes, error))
    return false;
  for (int drive = 0; drive < 26; ++drive) {
    std::string name = "TESSEL_DRIVE_";
    name += static_cast<char>('A' + drive);
    if (const char* text = std::getenv(name.c_str())) {
      if (refuseEmpty(name, text, "a host directory", error)) return false;
      config.drives[drive] = text;
    }
  }
  // The copy must come before the next line replaces environment with its DOS form, and that line
  // needs the drives read above.
  config.hostEnvironment = config.environment;
  config.environment = dosEnvironmentOf(config.environment, {config.drives.begin(), config.drives.end()});
  // Last: the monitor socket and the lines take host resources (a socket
  // path, a listening port, a pseudo-terminal) that a malformed setting
  // above would leave unused.
  if (!monitorPath.empty() && !(config.monitor = MonitorSocket::open(monitorPath, error))) {
    error = "TESSEL_CONSOLE: " + error;
    return false;
  }
  // Index 0 is TESSEL_COM1. An unset port keeps both its text and its line empty.
  for (int index = 0; index < kComPortCount; ++index) {
    std::string name = "TESSEL_COM" + std::to_string(index + 1);
    const char* text = std::getenv(name.c_str());
    if (!text) continue;
    if (refuseEmpty(name, text, "a line: tcp-listen:[HOST:]PORT, tcp:HOST:PORT, fd:N, stdio, tty:PATH or pty[:LINK]",
                    error))
      return false;
    config.comPorts[index] = text;
    // These settings last for one pass of the loop; config keeps the port's text and its line.
    ComPortSettings settings;
    if (!openComPort(text, index, settings, config.comLines[index], error)) {
      // Lines opened for lower ports stay held by config's shared pointers after this failure.
      error = name + ": " + error;
      return false;
    }
  }
  return true;
}

}  // namespace pc
