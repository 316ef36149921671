// The sysop's Alt-J shell on a real terminal: tmux runs the door, presses
// Alt-J and types into the shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "door_files.h"
#include "kit/core/host_records.h"
#include "machine_harness.h"
#include "process.h"
#include "small_medium.h"
#include "tmux_session.h"

namespace {

using support::TmuxSession;

class SysopShellTest : public ::testing::Test {
 protected:
  support::TempDir dir;

  // The door at the keyboard; settings: more variables for it, "NAME=value "
  // each; bbs: where it finds the BBS's files, a DOS path.
  std::string doorCommand(const std::string& settings, const std::string& bbs = "") const {
    support::writeDoorSetup(dir);
    // The door writes its process id to PID first; after it, the terminal
    // shows whether its line editing (icanon, echo) is back.
    return "cd " + dir.file("door") + " && " + settings + "PCEXPRESS=" + (bbs.empty() ? dir.file("bbs") : bbs) +
           " TERM=tmux-256color sh -c 'echo $$ >" + dir.file("PID") + "; exec " + support::doorBinary() +
           "'; echo EXIT=$?; stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; echo; "
           "exec sleep infinity";
  }

  pid_t doorPid() const { return static_cast<pid_t>(std::stoi(dir.read("PID"))); }

  // Alt-J, and the shell's prompt.
  static void openShell(TmuxSession& session) {
    ASSERT_TRUE(session.waitFor("[FAST]")) << session.screen();
    session.press("M-j");
    ASSERT_TRUE(session.waitFor("Type \"EXIT\" to return to TESSEL Version 2.66")) << session.screen();
  }
};

// Directories whose host paths are 19 characters long, removed at the end.
class NineteenCharacterDirectories {
 public:
  explicit NineteenCharacterDirectories(int count) {
    const std::string stem = "/tmp/tessel" + std::to_string(10000 + getpid() % 90000) + "-";
    for (int i = 0; i < count; ++i) {
      paths_.push_back(stem + (i < 10 ? "0" : "") + std::to_string(i));
      mkdir(paths_.back().c_str(), 0755);
    }
  }
  ~NineteenCharacterDirectories() {
    for (const std::string& path : paths_) rmdir(path.c_str());
  }
  NineteenCharacterDirectories(const NineteenCharacterDirectories&) = delete;
  NineteenCharacterDirectories& operator=(const NineteenCharacterDirectories&) = delete;

  std::string pathList() const {
    std::string list;
    for (const std::string& path : paths_) list += path + ":";
    return list;
  }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

TEST_F(SysopShellTest, AHostPathLongerThanADosEntryReachesTheShellWhole) {
  const NineteenCharacterDirectories directories(20);
  for (const std::string& path : directories.paths()) ASSERT_EQ(path.size(), 19u) << path;
  const std::string path = directories.pathList() + "/usr/bin:/bin";
  TmuxSession session(doorCommand("SHELL=/bin/sh PATH=" + path + " "));
  openShell(session);
  // What the shell prints is told from what was typed by the sums.
  session.type("env >/dev/null && echo RAN-$((6*7)); [ \"$PATH\" = \"" + path +
               "\" ] && echo WHOLE-$((6*7)); echo END-$((6*7))");
  session.press("Enter");
  ASSERT_TRUE(session.waitFor("END-42")) << session.screen();
  const std::string screen = session.screen();
  EXPECT_NE(screen.find("RAN-42"), std::string::npos) << screen;
  EXPECT_NE(screen.find("WHOLE-42"), std::string::npos) << screen;
  session.type("exit");
  session.press("Enter");
  session.press("Enter");
  EXPECT_TRUE(session.waitFor("EXIT=0")) << session.screen();
}

// Only the swap file can hold the door: no EMS, no XMS.
constexpr const char* kFileSwapOnly = "TESSEL_EMS=0 TESSEL_XMS=0 ";

TEST_F(SysopShellTest, AFullTmpIsPassedOverForTheCurrentDirectory) {
  const support::SmallMedium small(dir.file("small"));
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  TmuxSession session(doorCommand(std::string(kFileSwapOnly) + "SHELL=/bin/sh TMP=" + dir.file("small") + " "));
  openShell(session);
  session.type("echo IN-$((6*7))-$(ls " + dir.file("door") + " | grep -c '^[0-9A-F]\\{8\\}$')");
  session.press("Enter");
  // The swap file, in the door's directory while the shell runs.
  EXPECT_TRUE(session.waitFor("IN-42-1")) << session.screen();
  EXPECT_EQ(small.listing(), "");
  session.type("exit");
  session.press("Enter");
  session.press("Enter");
  EXPECT_TRUE(session.waitFor("EXIT=0")) << session.screen();
}

TEST_F(SysopShellTest, WithNoPlaceForTheSwapTheSysopIsToldWhy) {
  // The door's files, its current directory and the root of C: all on a
  // medium too small for the swap file.
  const support::SmallMedium small(dir.path());
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  TmuxSession session(doorCommand(std::string(kFileSwapOnly) + "SHELL=/bin/sh TESSEL_DRIVE_C=" + dir.path() +
                                  " env -u TMP -u TEMP ", "C:\\\\bbs"));
  ASSERT_TRUE(session.waitFor("[FAST]")) << session.screen();
  session.press("M-j");
  ASSERT_TRUE(session.waitFor("Thnx for waiting.")) << session.screen();
  EXPECT_NE(session.screen().find("No shell: no room to swap the door out"), std::string::npos)
      << session.screen();
  session.press("Enter");
  EXPECT_TRUE(session.waitFor("EXIT=0")) << session.screen();
  EXPECT_EQ(small.listing(), "PID bbs door ");
  EXPECT_EQ(support::shell("ls " + dir.file("door") + " | grep -c '^[0-9A-F]\\{8\\}$'"), "0\n")
      << "no swap file is left half-written";
}

TEST_F(SysopShellTest, ATerminationRequestHangsUpTheShellAndEndsTheDoor) {
  const struct {
    const char* name;
    const char* typed;  // in the shell before the request
  } cases[] = {
      {"an interactive shell", ":"},
      {"a shell that ignores the hang-up too", "trap '' HUP TERM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Started from the sysop's interactive shell, as a job of its own: a
    // door left out of the terminal's foreground would be stopped as it
    // restores the terminal.
    TmuxSession session("bash --norc -i");
    session.type(doorCommand("SHELL=/bin/bash "));
    session.press("Enter");
    openShell(session);
    session.type(std::string(c.typed) + "; echo READY-$((6*7))");
    session.press("Enter");
    ASSERT_TRUE(session.waitFor("READY-42")) << session.screen();
    ASSERT_EQ(kill(doorPid(), SIGTERM), 0);
    EXPECT_TRUE(session.waitFor("EXIT=143")) << session.screen();
    EXPECT_TRUE(session.waitFor("icanon echo")) << "the terminal's line editing is back\n" << session.screen();
    EXPECT_EQ(dir.read("bbs/PCEDOOR.DA0").size(), kit::DropFileRecord::kSize);
  }
}

}  // namespace
