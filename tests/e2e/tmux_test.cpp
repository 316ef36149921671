// The door on a real terminal: tmux runs it, presses keys and reads the
// screen back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "door_files.h"
#include "machine_harness.h"
#include "patience.h"
#include "process.h"

namespace {

// How often the screen is read again while waiting for a text on it.
constexpr auto kScreenLookPause = std::chrono::milliseconds(50);

// Runs a shell command and returns what it printed.
std::string shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

class TmuxSession {
 public:
  // Each session has a server of its own: a new session on the socket of
  // one just killed may reach that server while it is still going away.
  explicit TmuxSession(const std::string& command)
      : socket_("tessel-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions)) {
    shell(tmux() + " new-session -d -x 80 -y 25 -s door " + quoted(command));
  }
  ~TmuxSession() { shell(tmux() + " kill-server 2>/dev/null"); }
  void press(const std::string& key) { shell(tmux() + " send-keys -t door " + key); }
  std::string screen() { return shell(tmux() + " capture-pane -p -t door"); }
  // Waits until the screen shows text; false when it never did.
  bool waitFor(const std::string& text) {
    return support::waitUntil([&] { return screen().find(text) != std::string::npos; }, support::kPatience,
                              kScreenLookPause);
  }

 private:
  std::string tmux() const { return "tmux -L " + socket_; }
  static std::string quoted(const std::string& text) { return "'" + text + "'"; }
  static inline int sessions = 0;
  std::string socket_;
};

TEST(TmuxTest, TheSysopChoosesSlowWithTheArrowKeys) {
  support::TempDir dir;
  support::writeDoorSetup(dir);
  // The shell stays after the door, so that its exit code stays on the
  // screen until the session is killed.
  std::string command = "cd " + dir.file("door") + " && PCEXPRESS=" + dir.file("bbs") +
                        " TERM=tmux-256color " + support::doorBinary() +
                        "; echo EXIT=$?; exec sleep infinity";
  TmuxSession session(command);
  ASSERT_TRUE(session.waitFor("[FAST]")) << session.screen();
  EXPECT_TRUE(session.waitFor("Pick your logon")) << session.screen();
  session.press("Right");
  ASSERT_TRUE(session.waitFor("[SLOW]")) << session.screen();
  session.press("Enter");
  ASSERT_TRUE(session.waitFor("EXIT=0")) << session.screen();
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
}

TEST(TmuxTest, WhatTheDoorSaidLastStaysOnTheTerminalAfterItEnds) {
  support::TempDir dir;
  support::writeDoorSetup(dir);
  const std::pair<const char*, const char*> cases[] = {
      {"-?", " -N  Node number switch"},
      {"X", "ERROR #1 Unknown or incorrect argument on command line."},
  };
  for (const auto& [argument, shown] : cases) {
    SCOPED_TRACE(argument);
    std::string command = "cd " + dir.file("door") + " && PCEXPRESS=" + dir.file("bbs") +
                          " TERM=tmux-256color " + support::doorBinary() + " " + argument +
                          "; echo EXIT=$?; sleep 60";
    TmuxSession session(command);
    ASSERT_TRUE(session.waitFor("EXIT=")) << session.screen();
    std::string screen = session.screen();
    std::size_t said = screen.find(shown);
    ASSERT_NE(said, std::string::npos) << screen;
    EXPECT_LT(said, screen.find("EXIT=")) << "shown before the shell goes on";
  }
}

}  // namespace
