// Load and execute on the host: a DOS program is a host executable, and
// the machine's command processor, C:\COMMAND.COM, is the host shell. The
// child runs with execve of a resolved path and an argument vector; only
// "COMMAND.COM /C command" hands a text to the shell, whose job it is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos_detail {

// What runs: the host file and its arguments (argument 0 included).
struct HostCommand {
  std::string path;
  std::vector<std::string> arguments;
};

// A command tail as arguments: blanks separate them, double quotes hold
// blanks inside one (and are dropped).
std::vector<std::string> splitArguments(std::string_view tail);

// The command processor's run for a tail: switches before /C are the
// processor's own (ignored here); "/C command" runs the command with -c,
// unless the command is a batch file (its first word names an existing
// NAME.BAT, which batchFile gives as a host path), which the shell runs as
// a script with the rest as its arguments; no /C gives an interactive
// shell (or one reading its standard input). A bash or zsh reads no start
// file, so the DOS PROMPT (as PS1) is the prompt the sysop sees.
HostCommand commandProcessorRun(std::string_view tail, const std::string& shell,
                                const std::function<std::optional<std::string>(std::string_view)>& batchFile);

// The DOS PROMPT as the shell's PS1: $P the current directory, $G ">",
// $L "<", $B "|", $Q "=", $$ "$", $_ a new line, $E escape, $H backspace,
// $N the drive, $V the version; other characters as they are (quoted for
// the shell) and unknown codes dropped, as DOS does.
std::string shellPrompt(std::string_view prompt, std::string_view shell);

// Makes the environment's PROMPT the shell's PS1 (in place of any PS1).
void givePromptToShell(std::vector<std::string>& environment, std::string_view shell);

// How a child ended, as DOS reports it: AH 0 normal with AL its exit
// code, AH 1 ended by Ctrl-C (the interrupt signal); killed by another
// signal N, AL 128 + N as the shells report it.
uint16_t terminationCodeOf(int waitStatus);

struct ChildRun {
  uint16_t error = 0;        // a DOS error when it could not be started
  uint16_t termination = 0;  // terminationCodeOf its status
};

// Runs the command in directory with the environment and standard input,
// output and error on the given descriptors (-1: /dev/null), every other
// descriptor closed, and waits for it. While it runs the interrupt and quit
// keys are the child's; a termination request for the machine hangs the
// child up (SIGHUP to its process group, SIGKILL after a grace), and stays
// for the machine to take when it has ended. The terminal's foreground is
// the machine's again afterwards.
ChildRun runHostProgram(const HostCommand& command, const std::vector<std::string>& environment,
                        const int standardFds[3], const std::string& directory);

}  // namespace pc::dos_detail
