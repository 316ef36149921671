// The built door under a BBS's DOOR32.SYS where the sysop's settings, the
// BBS or the files get in the way: the port's options kept around the
// handed-down line, a drop file the BBS replaced or changed during the call
// left alone, a drop file that is no regular file, the sysop's own terminal
// as the line, and a file the door cannot put beside the BBS's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door_files.h"
#include "host_files.h"
#include "machine_harness.h"
#include "process.h"
#include "tcp_caller.h"
#include "tcp_port.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;
using support::TcpCaller;
using support::TempDir;

std::string door32(int handle) {
  return support::crlfLines(
      {"2", std::to_string(handle), "115200", "BBS", "7", "Zelda Farrow", "zel", "100", "45", "1", "3"});
}

// The door's own reports among what it wrote on standard error (the
// local screen's last text goes there too, after a headless run).
std::vector<std::string> reportsIn(const std::string& errors) {
  std::vector<std::string> reports;
  std::size_t start = 0;
  while (start < errors.size()) {
    const std::size_t end = std::min(errors.find('\n', start), errors.size());
    if (errors.compare(start, 9, "keldmor: ") == 0) reports.push_back(errors.substr(start, end - start));
    start = end + 1;
  }
  return reports;
}

class DropFileBridgeFaultsTest : public ::testing::Test {
 protected:
  TempDir dir;
  int doorEnd = -1;  // the caller's line as the BBS hands it to the door
  std::unique_ptr<TcpCaller> caller;

  void SetUp() override {
    support::writeDoorSetup(dir);
    fs::remove(dir.file("bbs/PCEDOOR.DA0"));
    // A corner of a double box in CP437, to tell the caller's character set.
    dir.write("door/KELD!MOR.ANS", "\xC9\xCD Pick your logon\r\n");
  }
  void TearDown() override {
    if (doorEnd >= 0) close(doorEnd);
  }

  // A connected socket for the door, its far end the caller.
  void connectCaller() {
    int port = 0;
    const int listener = support::listenOnLoopback(port);
    doorEnd = support::connectToLoopback(port);
    caller = std::make_unique<TcpCaller>(TcpCaller::acceptedOn(listener));
    close(listener);
    ASSERT_GE(doorEnd, 0);
    ASSERT_TRUE(caller->connected());
  }

  // The door run from its directory on bbs/DOOR32.SYS, on the local
  // console of no terminal, its standard error in errors.txt.
  std::unique_ptr<support::BackgroundProcess> startDoor(std::vector<std::string> env) {
    env.push_back("TESSEL_CONSOLE=headless");
    env.push_back("TESSEL_SCREEN_DUMP=" + dir.file("screen.txt"));
    return std::make_unique<support::BackgroundProcess>(
        "/bin/sh",
        std::vector<std::string>{"-c",
                                 "exec \"$0\" -F ../bbs/DOOR32.SYS </dev/null 2>" + dir.file("errors.txt"),
                                 support::doorBinary()},
        dir.file("door"), env, std::vector<int>{doorEnd});
  }
};

TEST_F(DropFileBridgeFaultsTest, TheSysopsPortOptionsStayAroundTheHandedDownLine) {
  for (const std::string option : {"utf8", "fd:4,utf8", ",uart=16550a,utf8"}) {
    SCOPED_TRACE(option);
    connectCaller();
    dir.write("bbs/DOOR32.SYS", door32(doorEnd));
    auto door = startDoor({"TESSEL_COM1=" + option});
    ASSERT_TRUE(caller->waitFor("Pick your logon")) << caller->received();
    EXPECT_NE(caller->received().find("\u2554\u2550 Pick"), std::string::npos) << "the box corner in UTF-8";
    caller->send("\r");
    EXPECT_EQ(door->wait(), 0);
    EXPECT_EQ(reportsIn(dir.read("errors.txt")), std::vector<std::string>{});
    close(doorEnd);
    doorEnd = -1;
  }
}

TEST_F(DropFileBridgeFaultsTest, AMalformedPortOptionEndsTheDoorBeforeItStarts) {
  connectCaller();
  dir.write("bbs/DOOR32.SYS", door32(doorEnd));
  auto door = startDoor({"TESSEL_COM1=utf8,irq=2"});
  EXPECT_EQ(door->wait(), 1);
  EXPECT_EQ(dir.read("errors.txt"),
            "keldmor: TESSEL_COM1: irq must be 0..15 other than 2 (the cascade), not \"2\"\n")
      << "said before the machine starts";
  caller->take();
  EXPECT_EQ(caller->received(), "") << "nothing reached the caller";
}

// What happens to the BBS's file while the caller is in the door.
struct Meddling {
  const char* what;
  std::function<void(const TempDir&)> meddle;
  // The file the write-back must leave as the meddling left it: the BBS's,
  // or what the symbolic link leads to; empty: none is there.
  std::string keptFile;
  std::string reason;  // empty: the write-back is made
};

TEST_F(DropFileBridgeFaultsTest, TheWriteBackGoesOnlyIntoTheFileReadWhileItIsAsRead) {
  const std::string next = "2\r\n7\r\n38400\r\nBBS\r\n8\r\nOren Vasch\r\noren\r\n20\r\n60\r\n1\r\n3\r\n";
  const std::string refused =
      "keldmor: ../bbs/DOOR32.SYS: the caller's level and time are not written back: ";
  const Meddling cases[] = {
      {"left alone", [](const TempDir&) {}, "bbs/DOOR32.SYS", ""},
      {"replaced by rename",
       [&](const TempDir& d) {
         d.write("bbs/NEXT.SYS", next);
         fs::rename(d.file("bbs/NEXT.SYS"), d.file("bbs/DOOR32.SYS"));
       },
       "bbs/DOOR32.SYS", "another file took its place during the call"},
      {"truncated", [](const TempDir& d) { fs::resize_file(d.file("bbs/DOOR32.SYS"), 10); }, "bbs/DOOR32.SYS",
       "it changed during the call (10 bytes now"},
      {"a symbolic link put in its place",
       [](const TempDir& d) {
         d.write("bbs/USERS.DAT", "the BBS's users\r\n");
         fs::remove(d.file("bbs/DOOR32.SYS"));
         fs::create_symlink("USERS.DAT", d.file("bbs/DOOR32.SYS"));
       },
       "bbs/USERS.DAT", "another file took its place during the call"},
      {"removed", [](const TempDir& d) { fs::remove(d.file("bbs/DOOR32.SYS")); }, "", "the file is gone"},
  };
  for (const Meddling& c : cases) {
    SCOPED_TRACE(c.what);
    connectCaller();
    const std::string original = door32(doorEnd);
    dir.write("bbs/DOOR32.SYS", original);
    // A minute of the machine's clock passes in a second: the caller's
    // time left has changed when the call ends.
    auto door = startDoor({"TESSEL_CLOCK=1995-03-07T17:30:00,x60"});
    ASSERT_TRUE(caller->waitFor("Pick your logon")) << caller->received();
    c.meddle(dir);
    const std::string meddled = c.keptFile.empty() ? "" : dir.read(c.keptFile);
    // Longer than the machine's minute; a call that idles on to its end by
    // inactivity writes back the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    caller->send("\r");
    EXPECT_EQ(door->wait(), 0);
    const std::vector<std::string> reports = reportsIn(dir.read("errors.txt"));
    if (c.reason.empty()) {
      EXPECT_EQ(reports, std::vector<std::string>{});
      EXPECT_NE(dir.read(c.keptFile), original) << "the minutes left went back";
    } else {
      ASSERT_EQ(reports.size(), 1u) << dir.read("errors.txt");
      EXPECT_EQ(reports[0].rfind(refused + c.reason, 0), 0u) << reports[0];
      if (!c.keptFile.empty()) {
        EXPECT_EQ(dir.read(c.keptFile), meddled);
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("bbs/DOOR32.SYS")))) << "nothing made there";
      }
    }
    fs::remove(dir.file("bbs/DOOR32.SYS"));
    close(doorEnd);
    doorEnd = -1;
  }
}

TEST_F(DropFileBridgeFaultsTest, ADropFileThatIsNoRegularFileIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(dir.file("bbs/DOOR32.SYS").c_str(), 0600), 0);
  fs::create_directory(dir.file("bbs/DOOR.SYS"));
  const std::pair<std::string, std::string> cases[] = {
      {"../bbs/DOOR32.SYS", "keldmor: ../bbs/DOOR32.SYS: not a drop file: a FIFO, not a regular file\n"},
      {"../bbs/DOOR.SYS", "keldmor: ../bbs/DOOR.SYS: not a drop file: a directory, not a regular file\n"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    const std::vector<std::string> args{
        "-c", "exec \"$0\" -F " + path + " </dev/null 2>" + dir.file("errors.txt"), support::doorBinary()};
    EXPECT_EQ(support::runProcess("/bin/sh", args, dir.file("door"), {"TESSEL_CONSOLE=headless"}).exitCode,
              1);
    EXPECT_EQ(dir.read("errors.txt"), message);
  }
}

TEST_F(DropFileBridgeFaultsTest, AFileTheDoorCannotPutBesideTheBbsFileIsNamedWithWhatFailed) {
  // Something of the BBS's own stands where the door's batch file goes.
  fs::create_directory(dir.file("bbs/LOGONALL.BAT"));
  connectCaller();
  dir.write("bbs/DOOR32.SYS", door32(doorEnd));
  auto door = startDoor({});
  ASSERT_TRUE(caller->waitFor("Pick your logon")) << caller->received();
  caller->send("\r");
  EXPECT_EQ(door->wait(), 0);
  const std::vector<std::string> reports = reportsIn(dir.read("errors.txt"));
  ASSERT_EQ(reports.size(), 1u) << dir.read("errors.txt");
  EXPECT_EQ(reports[0].rfind("keldmor: ../bbs/LOGONALL.BAT: cannot write the door's file for the BBS: ", 0),
            0u)
      << reports[0];
  EXPECT_TRUE(fs::is_directory(dir.file("bbs/LOGONALL.BAT")));
}

TEST_F(DropFileBridgeFaultsTest, TheSysopsOwnTerminalIsNoCallersLine) {
  struct Case {
    const char* what;
    std::string shellSetup, settings;
    int handle;
    bool refused;
  };
  const Case cases[] = {
      {"its standard output", "", "", 1, true},
      {"a copy of it", "exec 5>&1", "TESSEL_CONSOLE=tty", 5, true},
      // With no local console on the terminal, the terminal may be the caller's.
      {"with the console elsewhere", "", "TESSEL_CONSOLE=headless", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("bbs/DOOR32.SYS", door32(c.handle));
    dir.write("run.sh", "cd " + dir.file("door") + " || exit\n" + c.shellSetup + "\nTERM=tmux-256color " +
                            c.settings + " " + support::doorBinary() + " -F ../bbs/DOOR32.SYS 2>" +
                            dir.file("errors.txt") + "\necho EXIT=$?\nexec sleep infinity\n");
    support::TmuxSession session("bash " + dir.file("run.sh"));
    if (c.refused) {
      ASSERT_TRUE(session.waitFor("EXIT=1")) << session.screen();
      EXPECT_EQ(dir.read("errors.txt"), "keldmor: ../bbs/DOOR32.SYS, line 2: the line's handle " +
                                            std::to_string(c.handle) + " is the local console's terminal\n");
    } else {
      ASSERT_TRUE(session.waitFor("Pick your logon")) << session.screen();
      session.press("Enter");
      ASSERT_TRUE(session.waitFor("EXIT=0")) << session.screen();
    }
  }
}

}  // namespace
