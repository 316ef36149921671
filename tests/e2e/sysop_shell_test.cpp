// The sysop's Alt-J shell on a real terminal: tmux runs the door, presses
// Alt-J and types into the shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door_files.h"
#include "machine_harness.h"
#include "process.h"
#include "tmux_session.h"

namespace {

using support::TmuxSession;

class SysopShellTest : public ::testing::Test {
 protected:
  support::TempDir dir;

  // The door at the keyboard; settings: more variables for it, "NAME=value " each.
  std::string doorCommand(const std::string& settings) const {
    support::writeDoorSetup(dir);
    return "cd " + dir.file("door") + " && " + settings + "PCEXPRESS=" + dir.file("bbs") +
           " TERM=tmux-256color " + support::doorBinary() + "; echo EXIT=$?; exec sleep infinity";
  }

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

}  // namespace
