#include "pc/dos/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>

#include "pc/dos/dos_types.h"
#include "pc/dos/environment.h"
#include "pc/dos/host_files.h"
#include "pc/dos/path.h"
#include "pc/host/termination.h"

namespace pc::dos_detail {

namespace {

// The child's copies of its standard descriptors are made above these, so
// that putting one in place never overwrites another still to be copied.
constexpr int kFirstSpareFd = 10;
// Signals whose handling the child takes over from the machine.
constexpr int kChildSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && equalsIgnoringCase(text.substr(text.size() - end.size()), end);
}

std::string_view baseName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

enum class ShellKind { posix, bash, zsh };

ShellKind shellKindOf(std::string_view shell) {
  const std::string_view name = baseName(shell);
  if (name == "bash") return ShellKind::bash;
  if (name == "zsh") return ShellKind::zsh;
  return ShellKind::posix;
}

// A character of the prompt's text, quoted so that the shell shows it.
std::string literal(char c, ShellKind kind) {
  switch (kind) {
    case ShellKind::bash:
      // bash decodes its backslash escapes, then expands parameters and
      // commands: the escaped backslash is left to quote the character.
      if (c == '$' || c == '`') return std::string("\\\\") + c;
      if (c == '\\') return "\\\\\\\\";
      break;
    case ShellKind::zsh:
      if (c == '%') return "%%";
      break;
    case ShellKind::posix:
      if (c == '$' || c == '`') return std::string("\\") + c;
      break;
  }
  return std::string(1, c);
}

// In the child after the fork: only calls that are safe there. The
// standard descriptors from sources, every other one closed, the signals
// as a new program expects them; a failed execve is reported on report.
[[noreturn]] void becomeChild(const std::string& path, char** argv, char** envp, const int sources[3],
                              int report, const std::string& directory) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal : kChildSignals) sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int spare[3];
  for (int i = 0; i < 3; ++i) spare[i] = fcntl(sources[i], F_DUPFD, kFirstSpareFd);
  const int reportFd = fcntl(report, F_DUPFD_CLOEXEC, kFirstSpareFd);
  for (int i = 0; i < 3; ++i)
    if (spare[i] < 0 || reportFd < 0 || dup2(spare[i], i) < 0) _exit(127);
  close_range(3, static_cast<unsigned>(reportFd - 1), 0);
  close_range(static_cast<unsigned>(reportFd + 1), ~0u, 0);
  if (chdir(directory.c_str()) == 0) execve(path.c_str(), argv, envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(reportFd, &error, sizeof error);
  _exit(127);
}

// How long a hung-up child has to end before it is killed: a shell takes
// the hang-up and ends at once, and one that ignores it (an interactive
// shell that was told to) must not keep the machine from ending.
constexpr std::chrono::milliseconds kHangUpGrace{2000};

// Signals the child's own process group when it has one (a shell with job
// control makes one), else the child alone: the machine's group holds the
// machine and what started it.
void signalChild(pid_t pid, int signal) {
  const pid_t group = getpgid(pid);
  if (group > 0 && group != getpgrp())
    killpg(group, signal);
  else
    kill(pid, signal);
}

// Waits until the child has ended, with the termination signals let in
// only during the wait (unblocked as in `open`). A request for the machine
// to end hangs the child up as a terminal would (SIGHUP, and SIGCONT for a
// stopped one), and kills it when it has not ended after the grace.
void waitForChild(pid_t pid, const sigset_t& open) {
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidFd < 0) return;  // then the plain wait, which takes no request
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> killAt;
  bool killed = false;
  for (;;) {
    if (terminationRequested() && !killAt) {
      signalChild(pid, SIGHUP);
      signalChild(pid, SIGCONT);
      killAt = Clock::now() + kHangUpGrace;
    }
    timespec left{};
    if (killAt && !killed) {
      const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::max(Clock::duration::zero(), *killAt - Clock::now()));
      left = {static_cast<time_t>(nanos.count() / 1'000'000'000), static_cast<long>(nanos.count() % 1'000'000'000)};
    }
    pollfd ended{pidFd, POLLIN, 0};
    const int ready = ppoll(&ended, 1, killAt && !killed ? &left : nullptr, &open);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    if (ready == 0) {
      signalChild(pid, SIGKILL);
      killed = true;
    }
  }
  ::close(pidFd);
}

// The terminal the child shares with the machine: the first of its
// standard descriptors that is one, or -1.
int sharedTerminal(const int standardFds[3]) {
  for (int i = 0; i < 3; ++i)
    if (standardFds[i] >= 0 && isatty(standardFds[i])) return standardFds[i];
  return -1;
}

// A shell with job control makes its process group the terminal's
// foreground and gives the terminal back as it exits; one that was killed
// cannot, and the machine takes it back itself (its terminal settings
// would stop it otherwise).
void takeTerminalBack(int terminal) {
  if (terminal < 0 || tcgetpgrp(terminal) == getpgrp()) return;
  sigset_t stopOnOutput, previous;
  sigemptyset(&stopOnOutput);
  sigaddset(&stopOnOutput, SIGTTOU);
  sigprocmask(SIG_BLOCK, &stopOnOutput, &previous);
  tcsetpgrp(terminal, getpgrp());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

std::vector<std::string> splitArguments(std::string_view tail) {
  std::vector<std::string> arguments;
  size_t at = 0;
  while (true) {
    while (at < tail.size() && isBlank(tail[at])) ++at;
    if (at >= tail.size()) break;
    std::string argument;
    bool quoted = false;
    for (; at < tail.size() && (quoted || !isBlank(tail[at])); ++at) {
      if (tail[at] == '"')
        quoted = !quoted;
      else
        argument += tail[at];
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

HostCommand commandProcessorRun(
    std::string_view tail, const std::string& shell,
    const std::function<std::optional<std::string>(std::string_view)>& batchFile) {
  HostCommand run{shell, {shell}};
  std::string_view rest = skipBlanks(tail);
  std::optional<std::string_view> command;
  while (!rest.empty() && rest.front() == '/') {
    if (rest.size() >= 2 && asciiUpper(rest[1]) == 'C') {
      command = skipBlanks(rest.substr(2));
      break;
    }
    const size_t end = rest.find_first_of(" \t/", 1);
    rest = skipBlanks(end == std::string_view::npos ? std::string_view() : rest.substr(end));
  }
  if (!command) {
    const ShellKind kind = shellKindOf(shell);
    if (kind == ShellKind::bash) run.arguments.push_back("--norc");
    if (kind == ShellKind::zsh) run.arguments.push_back("-f");
    return run;
  }
  const std::vector<std::string> words = splitArguments(*command);
  if (!words.empty() && endsWithIgnoringCase(words.front(), ".BAT")) {
    if (const std::optional<std::string> script = batchFile(words.front())) {
      run.arguments.push_back(*script);
      run.arguments.insert(run.arguments.end(), words.begin() + 1, words.end());
      return run;
    }
  }
  run.arguments.push_back("-c");
  run.arguments.emplace_back(*command);
  return run;
}

std::string shellPrompt(std::string_view prompt, std::string_view shell) {
  const ShellKind kind = shellKindOf(shell);
  std::string result;
  for (size_t i = 0; i < prompt.size(); ++i) {
    if (prompt[i] != '$') {
      result += literal(prompt[i], kind);
      continue;
    }
    if (++i == prompt.size()) break;
    switch (asciiUpper(prompt[i])) {
      case 'P': result += kind == ShellKind::zsh ? "%/" : "${PWD}"; break;
      case 'G': result += '>'; break;
      case 'L': result += '<'; break;
      case 'B': result += '|'; break;
      case 'Q': result += '='; break;
      case '$': result += literal('$', kind); break;
      case '_': result += '\n'; break;
      case 'E': result += '\x1B'; break;
      case 'H': result += '\b'; break;
      case 'N': result += 'C'; break;
      case 'V': result += "DOS Version 5.00"; break;
      default: break;
    }
  }
  return result;
}

void givePromptToShell(std::vector<std::string>& environment, std::string_view shell) {
  std::optional<std::string> prompt;
  for (const std::string& variable : environment) {
    if (namesVariable(variable, "PROMPT")) prompt = variable.substr(std::string_view("PROMPT=").size());
  }
  std::erase_if(environment, [](const std::string& variable) { return namesVariable(variable, "PS1"); });
  if (prompt) environment.push_back("PS1=" + shellPrompt(*prompt, shell));
}

uint16_t terminationCodeOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return static_cast<uint16_t>(WEXITSTATUS(waitStatus) & 0xFF);
  if (WIFSIGNALED(waitStatus)) {
    const int signal = WTERMSIG(waitStatus);
    if (signal == SIGINT) return 0x0100;
    return static_cast<uint16_t>((128 + signal) & 0xFF);
  }
  return 0;
}

ChildRun runHostProgram(const HostCommand& command, const std::vector<std::string>& environment,
                        const int standardFds[3], const std::string& directory) {
  // Everything the child needs is ready before the fork: after it, only
  // calls that are safe there.
  std::vector<char*> argv;
  for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int sources[3];
  for (int i = 0; i < 3; ++i) sources[i] = standardFds[i] >= 0 ? standardFds[i] : null;
  int report[2];
  if (null < 0 || pipe2(report, O_CLOEXEC) != 0) {
    if (null >= 0) ::close(null);
    return {dosErrorOf(errno)};
  }

  // The keyboard's interrupt and quit reach the child (it shares the
  // terminal's process group); the machine ignores them meanwhile.
  struct sigaction ignore {};
  struct sigaction savedInt {};
  struct sigaction savedQuit {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &savedInt);
  sigaction(SIGQUIT, &ignore, &savedQuit);

  // The termination signals wait until the wait for the child can take
  // them, so that none is missed between a look and the wait.
  sigset_t termination, previous;
  sigemptyset(&termination);
  for (int signal : kTerminationSignals) sigaddset(&termination, signal);
  sigprocmask(SIG_BLOCK, &termination, &previous);

  const int terminal = sharedTerminal(standardFds);
  const bool inForeground = terminal >= 0 && tcgetpgrp(terminal) == getpgrp();

  const pid_t pid = fork();
  if (pid == 0) becomeChild(command.path, argv.data(), envp.data(), sources, report[1], directory);
  const int forkError = errno;
  ::close(report[1]);
  ::close(null);

  ChildRun run;
  if (pid < 0) {
    run.error = dosErrorOf(forkError);
  } else {
    int failure = 0;
    ssize_t got;
    do got = ::read(report[0], &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    waitForChild(pid, previous);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (inForeground) takeTerminalBack(terminal);
    if (got == sizeof failure)
      run.error = failure == ENOEXEC ? doserr::kBadFormat : dosErrorOf(failure);
    else
      run.termination = terminationCodeOf(status);
  }
  ::close(report[0]);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  return run;
}

}  // namespace pc::dos_detail
