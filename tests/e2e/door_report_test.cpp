// What the built door leaves for the sysop besides the local screen: a
// headless node's final screen and the door's reports on standard error
// (never when standard error is the caller's line), and the settings of the
// machine it refuses.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "door_files.h"
#include "machine_harness.h"
#include "process.h"

namespace {

using support::TempDir;

class DoorReportTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override { support::writeDoorSetup(dir); }

  // Runs the door headless from its directory with standard input and
  // output on /dev/null and standard error kept in errors.txt; the exit code.
  // The settings given come after the usual ones, so they win in the shell.
  int runDoor(const std::vector<std::string>& args, const std::vector<std::string>& settings = {}) {
    std::vector<std::string> shellArgs{
        "-c", "exec \"$0\" \"$@\" </dev/null >/dev/null 2>" + dir.file("errors.txt"), support::doorBinary()};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    std::vector<std::string> env{"PCEXPRESS=" + dir.file("bbs"), "TESSEL_CONSOLE=headless",
                                 "TESSEL_SCREEN_DUMP=" + dir.file("screen.txt")};
    env.insert(env.end(), settings.begin(), settings.end());
    return support::runProcess("/bin/sh", shellArgs, dir.file("door"), env, 60).exitCode;
  }
  std::string errors() const { return dir.read("errors.txt"); }
  // The screen dump without its trailing blank lines, as one block of lines.
  std::string finalLines() const {
    std::string screen = dir.read("screen.txt");
    return screen.substr(0, screen.find_last_not_of('\n') + 1) + "\n";
  }
};

TEST_F(DoorReportTest, HeadlessNodeWritesTheFinalScreenToStandardError) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-?"}, " -N  Node number switch"},
      {{"X"}, "ERROR #1 Unknown or incorrect argument on command line."},
      {{"-N7"}, "NO DROPFiLE FOUND..."},
  };
  for (const auto& [args, shown] : cases) {
    SCOPED_TRACE(args[0]);
    runDoor(args);
    EXPECT_NE(errors().find(shown), std::string::npos) << errors();
    EXPECT_EQ(errors(), finalLines());
  }
}

TEST_F(DoorReportTest, NothingGoesToStandardErrorWhenItIsTheCallersLine) {
  // A line on standard input and output: standard error goes to the caller too.
  EXPECT_EQ(runDoor({"-?"}, {"TESSEL_COM1=stdio"}), 0);
  EXPECT_NE(dir.read("screen.txt").find(" -N  Node number switch"), std::string::npos);
  EXPECT_EQ(errors(), "");

  // The caller's line on descriptor 2 itself.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::string script = "exec \"$0\" -? </dev/null >/dev/null 2>&" + std::to_string(pair[1]);
  support::BackgroundProcess door(
      "/bin/sh", {"-c", script, support::doorBinary()}, dir.file("door"),
      {"PCEXPRESS=" + dir.file("bbs"), "TESSEL_CONSOLE=headless", "TESSEL_COM1=fd:2"}, {pair[1]});
  close(pair[1]);
  EXPECT_EQ(door.wait(60), 0);
  char byte;
  EXPECT_EQ(recv(pair[0], &byte, 1, MSG_DONTWAIT), 0)
      << "the caller got something, or the line is still open";
  close(pair[0]);
}

TEST_F(DoorReportTest, AShortConfigurationIsReportedWithItsEffect) {
  support::writeDoorSetup(dir, 60, true);
  std::filesystem::resize_file(dir.file("bbs/EXPRESS.CF0"), 15210);
  std::remove(dir.file("door/KELD!MOR.CFG").c_str());  // the door then ends with the error screen
  EXPECT_EQ(runDoor({}), 0);
  EXPECT_EQ(errors(), "keldmor: " + dir.file("bbs/EXPRESS.CF0") +
                          " is not used: only 15210 bytes of its 15211; the call runs in local mode\n" +
                          finalLines());
}

TEST_F(DoorReportTest, AScreenDumpThatCannotBeWrittenIsReportedAndTheExitCodeKept) {
  const std::string dump = dir.file("missing/screen.txt");
  EXPECT_EQ(runDoor({"X"}, {"TESSEL_SCREEN_DUMP=" + dump}), 1);
  std::string report = "keldmor: TESSEL_SCREEN_DUMP: cannot write " + dump + ": No such file or directory\n";
  ASSERT_GE(errors().size(), report.size()) << errors();
  EXPECT_EQ(errors().substr(errors().size() - report.size()), report);
  EXPECT_NE(errors().find("ERROR #1"), std::string::npos) << "the final screen is still there";
}

TEST_F(DoorReportTest, BadMachineSettingsEndWithOneAndSayWhatIsAllowed) {
  const std::pair<const char*, const char*> cases[] = {
      {"TESSEL_VIDEO", "herc"}, {"TESSEL_FOSSIL", "yes"}, {"TESSEL_EMS", "17"},
      {"TESSEL_XMS", "lots"},   {"TESSEL_SPEAKER", "on"}, {"TESSEL_CLOCK", "1979-12-31T00:00:00"},
      // Set to nothing: no more usable than any other bad value.
      {"TESSEL_XMS", ""},       {"TESSEL_VIDEO", ""},     {"TESSEL_CLOCK", ""},
      {"TESSEL_CONSOLE", ""},   {"TESSEL_SCREEN_DUMP", ""}, {"TESSEL_DRIVE_D", ""},
      {"TESSEL_COM1", ""},
  };
  for (const auto& [variable, value] : cases) {
    SCOPED_TRACE(std::string(variable) + "=" + value);
    EXPECT_EQ(runDoor({}, {std::string(variable) + "=" + value}), 1);
    EXPECT_EQ(errors().rfind("keldmor: " + std::string(variable) + " must be ", 0), 0u) << errors();
    EXPECT_NE(errors().find(std::string(", not \"") + value + "\"\n"), std::string::npos) << errors();
    EXPECT_FALSE(dir.exists("bbs/LOGONALL.BAT"));
  }
}

}  // namespace
