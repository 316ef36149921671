/*
 * Drives tmux through shell commands, each addressed to this session's own socket. The session
 * name can be fixed because no two sessions share a server.
 */
#include "tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "patience.h"

namespace support {
namespace {

// How often the screen is read again while waiting for a text on it.
constexpr auto kScreenLookPause = std::chrono::milliseconds(50);

// Keeps the outer shell from splitting or expanding text, which must hold no single quote itself.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// Standard error is not captured, and a failed popen gives an empty string.
std::string shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

TmuxSession::TmuxSession(const std::string& command)
    : socket_("tessel-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions)) {
  shell(tmux() + " new-session -d -x 80 -y 25 -s door " + quoted(command));
}

TmuxSession::~TmuxSession() { shell(tmux() + " kill-server 2>/dev/null"); }

// Keys stay unquoted so that the shell splits them: "h i" sends two keys, h and i.
void TmuxSession::press(const std::string& keys) { shell(tmux() + " send-keys -t door " + keys); }

std::string TmuxSession::screen() { return shell(tmux() + " capture-pane -p -t door"); }

bool TmuxSession::waitFor(const std::string& text) {
  return waitUntil([&] { return screen().find(text) != std::string::npos; }, kPatience, kScreenLookPause);
}

}  // namespace support
