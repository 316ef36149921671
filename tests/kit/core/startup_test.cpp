// The kit's start-up: switches, the host directory, the host files read at
// start and written back at exit.
#include "kit/core/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_files.h"
#include "kit/core/door_state.h"
#include "kit/core/units.h"
#include "machine_harness.h"
#include "pc/dos/dos.h"
#include "pc/runtime/runtime.h"

namespace {

using support::TempDir;

// Runs the kit's start-up as a program would, then records what it set.
struct StartUpOutcome {
  int exitCode;
  kit::DoorState state;
  std::string screen;
};

// An empty pcexpress leaves the variable unset instead of setting it to nothing. The state and
// screen are copied once the run has ended, so a later start-up cannot change an outcome already
// returned.
StartUpOutcome startUp(const TempDir& dir, std::vector<std::string> args, const std::string& pcexpress = "") {
  support::MachineRun run{dir.path()};
  run.arguments(std::move(args));
  if (!pcexpress.empty()) run.env("PCEXPRESS", pcexpress);
  StartUpOutcome outcome{};
  outcome.exitCode = run.run([] {
    kit::initialiseUnits();
    kit::kitStartUp();
  });
  outcome.state = kit::doorState();
  outcome.screen = run.screen();
  return outcome;
}

// Sets up a caller whose start-up needs no COM port. The drop file carries the local flag and the
// ANSI flag, so a test can tell when a switch overrides them.
void writeLocalCaller(const TempDir& dir, int node, int16_t minutes = 30) {
  support::writeDropFile(dir, node, [&](kit::DropFileRecord& record) {
    record.setFlagAt(kit::DropFileRecord::kLocal, true);
    record.setFlagAt(kit::DropFileRecord::kAnsi, true);
    record.setMinutesLeft(minutes);
  });
  // A configuration has to be there as well: without one the call would turn local anyway, and the
  // drop file's own flag would prove nothing.
  support::writeHostConfig(dir, node, [](kit::HostConfigRecord&) {});
}

TEST(SwitchesTest, BadParametersEndWithTheirErrorAndCode) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* shown;
  };
  // A parameter without "-" or "/" is an error, and so is a bare "-". In the third case the bad
  // "Z" comes first and ends the run before the help switch counts. "-n10" fails because only a
  // single digit is accepted.
  const Case cases[] = {
      {{"X"}, 1, "ERROR #1 Unknown or incorrect argument on command line."},
      {{"-"}, 1, "ERROR #1 Unknown or incorrect argument on command line."},
      {{"Z", "-?"}, 1, "ERROR #1 Unknown or incorrect argument on command line."},
      {{"-N:7"}, 2, "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9"},
      {{"-n10"}, 2, "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    StartUpOutcome outcome = startUp(dir, c.args);
    EXPECT_EQ(outcome.exitCode, c.code);
    EXPECT_NE(outcome.screen.find("TESSEL 2.66: Abnormal termination."), std::string::npos);
    EXPECT_NE(outcome.screen.find(c.shown), std::string::npos) << outcome.screen;
    EXPECT_NE(outcome.screen.find("Use /? or -? for help with command line switches..."), std::string::npos);
  }
}

TEST(SwitchesTest, HelpScreenListsTheSwitchesAndEndsWithZero) {
  TempDir dir;
  // The second round puts an unknown switch after the help switch, which must not change the
  // result.
  for (auto args : {std::vector<std::string>{"-?"}, std::vector<std::string>{"/?", "-Z"}}) {
    StartUpOutcome outcome = startUp(dir, args);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_NE(outcome.screen.find(" Valid command line switches for all doors written with TESSEL Version 2.66"),
              std::string::npos);
    EXPECT_NE(outcome.screen.find(" -?  This help screen switch"), std::string::npos);
  }
  // One character for each column of an 80-column row.
  EXPECT_EQ(kit::kitRuleLine().size(), 80u);
}

TEST(SwitchesTest, SwitchesSetTheirFlagsInEitherCaseAndUnknownOnesAreIgnored) {
  TempDir dir;
  writeLocalCaller(dir, 7);
  // Mixes both prefixes and both cases. "-X" is an unknown switch and is passed over, unlike the
  // bare "X" that ends the program with error 1.
  StartUpOutcome outcome = startUp(dir, {"-n7", "/a", "-q", "-X", "/t", "-d"});
  ASSERT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.state.nodeNumber, 7);
  EXPECT_TRUE(outcome.state.dropFileRead);
  EXPECT_FALSE(outcome.state.ansiEnabled);  // -A overrides the drop file
  EXPECT_TRUE(outcome.state.quietMode);
  EXPECT_FALSE(outcome.state.timeLimitChecking);
  EXPECT_FALSE(outcome.state.directScreenWrites);
  EXPECT_TRUE(outcome.state.localMode);
}

TEST(HostDirectoryTest, PcexpressGetsOneTrailingSeparator) {
  TempDir dir;
  // A separator is added only where none stands at the end: "D:\HOST" gains a backslash, while a
  // closing backslash or forward slash is left as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"D:\\HOST", "D:\\HOST\\"}, {"D:\\HOST\\", "D:\\HOST\\"}, {"/srv/bbs/", "/srv/bbs/"}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(startUp(dir, {}, value).state.bbsDirectory.view(), expected);
  }
  EXPECT_TRUE(startUp(dir, {}).state.bbsDirectory.empty());
}

TEST(HostFilesTest, NodeSwitchSelectsTheNodesFiles) {
  TempDir dir;
  writeLocalCaller(dir, 5, 42);
  // Without the switch the kit looks for node 0's files, and only node 5's exist here.
  EXPECT_FALSE(startUp(dir, {}).state.dropFileRead);
  StartUpOutcome outcome = startUp(dir, {"-N5"});
  EXPECT_TRUE(outcome.state.dropFileRead);
  EXPECT_TRUE(outcome.state.configRead);
  EXPECT_EQ(outcome.state.timeLimitMinutes, 42);
  EXPECT_EQ(outcome.state.startHour, 17);
  EXPECT_EQ(outcome.state.startMinute, 30);
}

TEST(HostFilesTest, WithoutConfigurationTheCallIsLocalWithDefaultColours) {
  TempDir dir;
  // The local flag is not set here, so localMode below can only come from the missing
  // configuration.
  support::writeDropFile(dir, 0, [](kit::DropFileRecord& record) { record.setMinutesLeft(10); });
  StartUpOutcome outcome = startUp(dir, {});
  EXPECT_TRUE(outcome.state.dropFileRead);
  EXPECT_FALSE(outcome.state.configRead);
  EXPECT_TRUE(outcome.state.localMode);
  EXPECT_FALSE(outcome.state.carrierChecking);
  EXPECT_EQ(outcome.state.hostConfig.colourSequence(1), "\x1B[0;37m");
  EXPECT_EQ(outcome.state.hostConfig.colourSequence(2), "\x1B[0;1;34m");
  EXPECT_EQ(outcome.state.hostConfig.colourSequence(3), "\x1B[0;1;37m");
  EXPECT_EQ(outcome.state.hostConfig.colourSequence(4), "\x1B[0;34m");
  EXPECT_EQ(outcome.state.hostConfig.chatSysopColour(), "\x1B[0;1;33m");
  EXPECT_EQ(outcome.state.hostConfig.chatCallerColour(), "\x1B[0;1;36m");
}

TEST(HostFilesTest, ShortDropFileIsNeitherUsedNorWrittenBack) {
  TempDir dir;
  // The record is 1704 bytes long, so 100 bytes are too few. The filler is compared again after
  // the run, because a write-back at exit would change or lengthen it.
  dir.write("PCEDOOR.DA0", std::string(100, '\x01'));
  support::writeHostConfig(dir, 0, [](kit::HostConfigRecord&) {});
  StartUpOutcome outcome = startUp(dir, {});
  EXPECT_FALSE(outcome.state.dropFileRead);
  EXPECT_EQ(dir.read("PCEDOOR.DA0"), std::string(100, '\x01'));
}

// Runs the kit's start-up as the door program does, with reports on
// standard error, and returns what it wrote there.
std::string startUpReports(const TempDir& dir) {
  // A bare run without arguments, so it always looks at node 0's files.
  support::MachineRun run{dir.path()};
  run.config.reportsOnStandardError = true;
  // Capturing has to begin before the run and ends with GetCapturedStderr; googletest allows one
  // capture of standard error at a time.
  testing::internal::CaptureStderr();
  run.run([] {
    kit::initialiseUnits();
    kit::kitStartUp();
  });
  return testing::internal::GetCapturedStderr();
}

TEST(HostFilesTest, AHostFileThatIsThereButUnusableIsReportedOnStandardError) {
  struct Case {
    const char* name;
    std::size_t size;
    bool localCaller;
    std::string report;  // after the file's host path
  };
  // The sizes cover an empty file, a partial one and one a single byte short: 15210 of 15211. The
  // note on local mode appears only when the lost configuration changes something, so it is absent
  // when the drop file already says the caller is local.
  const Case cases[] = {
      {"PCEDOOR.DA0", 100, false, " is not used: only 100 bytes of its 1704\n"},
      {"PCEDOOR.DA0", 0, false, " is not used: only 0 bytes of its 1704\n"},
      {"EXPRESS.CF0", 0, false, " is not used: only 0 bytes of its 15211; the call runs in local mode\n"},
      {"EXPRESS.CF0", 5000, false,
       " is not used: only 5000 bytes of its 15211; the call runs in local mode\n"},
      {"EXPRESS.CF0", 15210, false,
       " is not used: only 15210 bytes of its 15211; the call runs in local mode\n"},
      {"EXPRESS.CF0", 15210, true, " is not used: only 15210 bytes of its 15211\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.size) + " bytes");
    TempDir dir;
    support::writeDropFile(dir, 0, [&](kit::DropFileRecord& record) {
      record.setFlagAt(kit::DropFileRecord::kLocal, c.localCaller);
    });
    support::writeHostConfig(dir, 0, [](kit::HostConfigRecord&) {});
    // Both files were written whole first; this replaces the one under test, so the other can
    // cause no report of its own.
    dir.write(c.name, std::string(c.size, '\x01'));
    EXPECT_EQ(startUpReports(dir), "keldmor: " + dir.file(c.name) + c.report);
  }
  // Neither a complete pair of files nor a directory with none may put anything on standard error.
  TempDir fine;
  writeLocalCaller(fine, 0);
  EXPECT_EQ(startUpReports(fine), "");
  TempDir none;
  EXPECT_EQ(startUpReports(none), "") << "a missing drop file is told on the local screen";
}

TEST(HostFilesTest, ADropFileAnotherProgramDeniesIsReportedWithTheDosError) {
  TempDir dir;
  writeLocalCaller(dir, 0);
  support::MachineRun other{dir.path()};
  other.startMachine();
  // The open mode is 0x10, deny all, plus 2, read and write. The handle must stay open until the
  // child has finished, or the child would meet no sharing conflict.
  ASSERT_TRUE(pc::dos().open("PCEDOOR.DA0", 0x12).ok());  // read and write, others denied everything
  // The second program is a separate process, so the handle stays held in the parent while the
  // child starts up on the same directory.
  pid_t child = fork();
  if (child == 0) {
    std::string reports = startUpReports(dir);
    // The child's memory is not shared with the parent, so the text travels back through a file.
    dir.write("reports.txt", reports);
    // _exit ends the child without running destructors or exit handlers, which are left to the
    // parent's copy of the test.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(dir.read("reports.txt"),
            "keldmor: " + dir.file("PCEDOOR.DA0") + " is not used: cannot be opened (DOS error 32)\n");
}

TEST(HostFilesTest, DropFileHeldOpenForReadingByAnotherProgramIsStillRead) {
  TempDir dir;
  writeLocalCaller(dir, 0);
  // Another node holds the file open for reading, denying nobody.
  support::MachineRun other{dir.path()};
  other.startMachine();
  // 0x40 is read access with sharing mode deny none, so another reader must get in.
  auto held = pc::dos().open("PCEDOOR.DA0", 0x40);
  ASSERT_TRUE(held.ok());
  pid_t child = fork();
  if (child == 0) {
    StartUpOutcome outcome = startUp(dir, {});
    // The exit status carries the answer back: 0 when the drop file was read, 1 when it was not.
    _exit(outcome.state.dropFileRead ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostFilesTest, WriteBackWaitsForNoOneAndSkipsAFileHeldByAnother) {
  TempDir dir;
  writeLocalCaller(dir, 0, 30);
  // One pipe tells the parent that the file is held, the other tells the child to let go. Without
  // this handshake the first run could start before the file is open or after it is closed.
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  pid_t child = fork();
  if (child == 0) {
    // Holds the drop file open with others denied writing until told.
    support::MachineRun holder{dir.path()};
    holder.startMachine();
    // 0x20 is read access denying others only writing: the start-up can still read the record, but
    // the write-back at exit cannot go through.
    auto held = pc::dos().open("PCEDOOR.DA0", 0x20);
    char go;
    if (!held.ok() || write(fromChild[1], "x", 1) != 1) _exit(1);
    if (read(toChild[0], &go, 1) < 0) _exit(1);
    _exit(0);
  }
  char ready;
  // Waits until the child really holds the file; the first run must not start earlier.
  ASSERT_EQ(read(fromChild[0], &ready, 1), 1);
  support::MachineRun run{dir.path()};
  run.press(0, support::keys::kEnter);
  run.run([] {
    kit::initialiseUnits();
    kit::kitStartUp();
    // Differs from the 30 minutes in the file, so a write-back would show in the record.
    kit::doorState().timeLimitMinutes = 5;
  });
  EXPECT_EQ(support::readDropFileRecord(dir, 0).minutesLeft(), 30);  // not written: held by another
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  // The child must be gone, and its handle with it, before the second run tries to write.
  waitpid(child, nullptr, 0);
  run.run([] {
    kit::initialiseUnits();
    kit::kitStartUp();
    kit::doorState().timeLimitMinutes = 5;
  });
  EXPECT_EQ(support::readDropFileRecord(dir, 0).minutesLeft(), 5);  // written once free
}

}  // namespace
