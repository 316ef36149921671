#include "pc/dos/exec.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "pc/dos/dos.h"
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
      // commands; octal escapes give characters that are not expanded.
      if (c == '$') return "\\044";
      if (c == '`') return "\\140";
      if (c == '\\') return "\\\\";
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
  struct sigaction ignore {
  }, savedInt{}, savedQuit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &savedInt);
  sigaction(SIGQUIT, &ignore, &savedQuit);

  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : kChildSignals) sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int spare[3];
    for (int i = 0; i < 3; ++i) spare[i] = fcntl(sources[i], F_DUPFD, kFirstSpareFd);
    const int reportFd = fcntl(report[1], F_DUPFD_CLOEXEC, kFirstSpareFd);
    for (int i = 0; i < 3; ++i)
      if (spare[i] < 0 || reportFd < 0 || dup2(spare[i], i) < 0) _exit(127);
    // Only the standard descriptors, and the report of a failed execve.
    close_range(3, static_cast<unsigned>(reportFd - 1), 0);
    close_range(static_cast<unsigned>(reportFd + 1), ~0u, 0);
    if (chdir(directory.c_str()) == 0) execve(command.path.c_str(), argv.data(), envp.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(reportFd, &error, sizeof error);
    _exit(127);
  }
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
    bool passedOn = false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) break;
      // The machine is asked to end: so is the child, once.
      if (terminationRequested() && !passedOn) {
        kill(pid, detail::terminationSignal);
        passedOn = true;
      }
    }
    if (got == sizeof failure)
      run.error = failure == ENOEXEC ? doserr::kBadFormat : dosErrorOf(failure);
    else
      run.termination = terminationCodeOf(status);
  }
  ::close(report[0]);
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGQUIT, &savedQuit, nullptr);
  return run;
}

}  // namespace pc::dos_detail
