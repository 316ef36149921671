// The built door run by a BBS that writes a text drop file: a DOOR32.SYS
// call on a TCP socket the BBS hands down, a DOOR.SYS call on the COM port's
// line, a local DORINFO1.DEF call, each through the logon choice with the
// caller on the sysop's status bar (tmux) and the BBS's file updated; and
// the files and lines the door refuses before it starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door_files.h"
#include "host_files.h"
#include "machine_harness.h"
#include "process.h"
#include "tcp_caller.h"
#include "tmux_session.h"

namespace {

using support::TcpCaller;
using support::TempDir;
using support::TmuxSession;

// The descriptor the BBS hands the caller's socket down as.
constexpr int kLineFd = 5;

// Runs the built door under a sysop's terminal, with the caller on a loopback TCP socket or, for a
// local call, at the sysop's own keyboard. A call test writes the BBS's drop file, starts the
// door, waits for the text each step should bring before going on, and reads the file back once
// the exit code shows. It checks the lines the door may change, puts their old values back and
// compares the whole, so a change to any other line fails. The refusal test needs no terminal: a
// shell runs the door on unusable files and keeps its standard error.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

using support::crlfLines;

class DropFileBridgeTest : public ::testing::Test {
 protected:
  TempDir dir;
  int port = 0;
  // Set only when a test asks for a caller's socket; -1 tells TearDown() that there is nothing to
  // close.
  int listener = -1;

  void SetUp() override {
    support::writeDoorSetup(dir);
    // The BBS's directory holds its own drop file only.
    std::filesystem::remove(dir.file("bbs/PCEDOOR.DA0"));
  }
  void TearDown() override {
    if (listener >= 0) close(listener);
  }

  // The sysop's terminal runs the door from its directory in bash, which
  // first connects the caller's socket as descriptor 5 when asked (as a BBS
  // hands its caller down) and after the door shows its exit code.
  std::unique_ptr<TmuxSession> startDoor(const std::string& settings, const std::string& arguments,
                                         bool socket) {
    // The tests name the drop file relative to the door's directory, so a failed cd must end the
    // script before the door runs.
    std::string script = "cd " + dir.file("door") + " || exit\n";
    if (socket) {
      // This has to come before the script runs: it sets the port that goes into the script, and a
      // connection made before anyone listens would be refused.
      listener = support::listenOnLoopback(port);
      // An exec with only a redirection opens the socket in the shell itself, and the door
      // inherits it. The /dev/tcp path is handled by bash, not by the system, so the script must
      // be run with bash.
      script += "exec " + std::to_string(kLineFd) + "<>/dev/tcp/127.0.0.1/" + std::to_string(port) + "\n";
    }
    // The settings stand before the command as assignments and so reach the door's environment.
    // The sleep at the end keeps the session alive, so that the exit code and last screen can
    // still be read.
    script += "TERM=tmux-256color " + settings + " " + support::doorBinary() + " " + arguments +
              "\necho EXIT=$?\nexec sleep infinity\n";
    dir.write("run.sh", script);
    return std::make_unique<TmuxSession>("bash " + dir.file("run.sh"));
  }
};

TEST_F(DropFileBridgeTest, Door32SysCallOnAHandedDownSocket) {
  const std::vector<std::string> door32 = {
      "2", std::to_string(kLineFd), "115200", "Mystery BBS 1.0", "7", "Zelda Farrow", "zel", "100", "45", "1",
      "3"};
  dir.write("bbs/DOOR32.SYS", crlfLines(door32));
  auto session = startDoor("", "-F ../bbs/DOOR32.SYS", true);
  // The connection comes from the script, so it can be accepted only after the session has been
  // started.
  TcpCaller caller = TcpCaller::acceptedOn(listener);
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  ASSERT_TRUE(session->waitFor("[FAST]")) << session->screen();
  session->press("F1");
  ASSERT_TRUE(session->waitFor("User [Zelda Farrow ")) << session->screen();
  session->press("F2");
  ASSERT_TRUE(session->waitFor("LvL [100]")) << session->screen();
  // Each Shift-Up adds a minute and Shift-PageUp adds five levels: 45 becomes 47 and 100 becomes
  // 105.
  for (const char* key : {"S-Up", "S-Up", "S-PageUp"}) session->press(key);
  // The level key was pressed last, so seeing its effect means the minute keys before it were
  // taken too. Only then may the caller's Enter end the call.
  ASSERT_TRUE(session->waitFor("LvL [105]")) << session->screen();
  caller.send("\r");
  ASSERT_TRUE(session->waitFor("EXIT=0")) << session->screen();
  EXPECT_EQ(caller.received().find("Zelda"), std::string::npos) << "the bar never reaches the caller";

  std::vector<std::string> written = linesOf(dir.read("bbs/DOOR32.SYS"));
  ASSERT_EQ(written.size(), door32.size());
  EXPECT_EQ(written[7], "105");
  // Two minutes more; a clock minute may have passed meanwhile.
  EXPECT_TRUE(written[8] == "47" || written[8] == "46") << written[8];
  written[7] = door32[7];
  written[8] = door32[8];
  EXPECT_EQ(written, door32) << "every other line as the BBS wrote it";
  // PCEXPRESS is not set here: the batch file follows the directory of the drop file given with
  // -F.
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "FAST 1\r\n") << "beside the BBS's file";
}

TEST_F(DropFileBridgeTest, DoorSysCallOnTheComPortsLine) {
  std::vector<std::string> doorSys = {
      "COM1:",       "38400",        "8",        "2",        "38400",   "Y",   "N",       "Y",        "Y",
      "KEIR OSBALD", "Fenwick Halt", "555-0108", "555-0109", "HUNTER2", "100", "212",     "11/18/94", "2700",
      "45",          "GR",           "25",       "N",        "A",       "1",   "12/31/99"};
  dir.write("bbs/DOOR.SYS", crlfLines(doorSys));
  // This drop file names only a COM port, so the descriptor reaches the door through the machine's
  // COM1 setting, not through the file as with DOOR32.SYS.
  auto session = startDoor("TESSEL_COM1=fd:" + std::to_string(kLineFd), "-F ../bbs/DOOR.SYS", true);
  TcpCaller caller = TcpCaller::acceptedOn(listener);
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  session->press("F1");
  ASSERT_TRUE(session->waitFor("User [KEIR OSBALD ")) << session->screen();
  ASSERT_TRUE(session->waitFor("][Fenwick Halt ")) << session->screen();
  session->press("F2");
  ASSERT_TRUE(session->waitFor("Calls [  212]")) << session->screen();
  session->press("S-Down");
  // ESC [ C is the ANSI right arrow. The test waits for the label to change before Enter, so the
  // choice is known to have moved.
  caller.send("\x1B[C");
  ASSERT_TRUE(caller.waitFor("[SLOW]")) << caller.received();
  caller.send("\r");
  ASSERT_TRUE(session->waitFor("EXIT=0")) << session->screen();

  std::vector<std::string> written = linesOf(dir.read("bbs/DOOR.SYS"));
  ASSERT_EQ(written.size(), doorSys.size());
  // One minute less, in seconds and in minutes.
  EXPECT_TRUE(written[18] == "44" || written[18] == "43") << written[18];
  // The seconds must agree with whichever minute count was written: 44 gives 2640 and 43 gives
  // 2580.
  EXPECT_EQ(written[17], std::to_string(std::stoi(written[18]) * 60));
  written[17] = doorSys[17];
  written[18] = doorSys[18];
  EXPECT_EQ(written, doorSys);
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
}

TEST_F(DropFileBridgeTest, LocalDorinfoCallFoundInTheHostDirectory) {
  const std::vector<std::string> dorinfo = {"Brindlemoor Exchange",
                                            "OREN",
                                            "VASCH",
                                            "COM0",
                                            "0 BAUD,N,8,1",
                                            "0",
                                            "MARLA",
                                            "QUENNET",
                                            "Brindlemoor",
                                            "1",
                                            "100",
                                            "45",
                                            "-1"};
  dir.write("bbs/DORINFO1.DEF", crlfLines(dorinfo));
  // No -F and no socket: the door has to find the file in the directory named by PCEXPRESS, and
  // the keys come from the sysop's terminal.
  auto session = startDoor("PCEXPRESS=" + dir.file("bbs"), "", false);
  ASSERT_TRUE(session->waitFor("[FAST]")) << session->screen();
  session->press("F1");
  // The name is made from two lines of the file, first and last, joined by a blank.
  ASSERT_TRUE(session->waitFor("User [MARLA QUENNET ")) << session->screen();
  session->press("F2");
  session->press("S-PageDown");
  // Shift-PageDown takes off five levels. The bar pads the number to three places, while the file
  // must get a plain "95".
  ASSERT_TRUE(session->waitFor("LvL [ 95]")) << session->screen();
  session->press("Right");
  ASSERT_TRUE(session->waitFor("[SLOW]")) << session->screen();
  session->press("Enter");
  ASSERT_TRUE(session->waitFor("EXIT=0")) << session->screen();

  std::vector<std::string> written = linesOf(dir.read("bbs/DORINFO1.DEF"));
  ASSERT_EQ(written.size(), dorinfo.size());
  EXPECT_EQ(written[10], "95");
  // No minute key was pressed, so the only change allowed is one clock minute passing during the
  // call.
  EXPECT_TRUE(written[11] == "45" || written[11] == "44") << written[11];
  written[10] = dorinfo[10];
  written[11] = dorinfo[11];
  EXPECT_EQ(written, dorinfo);
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
  // The call came from the BBS's own file, and no PCEDOOR.DA0 may be left beside it.
  EXPECT_FALSE(dir.exists("bbs/PCEDOOR.DA0"));
}

// A local DOOR32.SYS call whose minutes are already spent, or run out: the
// call ends at the door's first look after, and line 9 is written only
// with a count the door ran down, which stops at 0.
TEST_F(DropFileBridgeTest, Door32SysMinutesAtOrBelowZeroEndTheCall) {
  const std::pair<std::string, std::string> cases[] = {{"-5", "-5"}, {"-32768", "-32768"}, {"1", "0"}};
  for (const auto& [given, written] : cases) {
    SCOPED_TRACE(given);
    const std::vector<std::string> door32 = {"0", "0", "0", "BBS", "7", "Zelda Farrow", "zel", "100", given, "1", "3"};
    dir.write("bbs/DOOR32.SYS", crlfLines(door32));
    // A minute of the clock in a little over half a second.
    const std::vector<std::string> env{"TESSEL_CONSOLE=headless", "TESSEL_SCREEN_DUMP=" + dir.file("screen.txt"),
                                       "TESSEL_CLOCK=1995-03-07T17:30:50,x100"};
    EXPECT_EQ(support::runProcess(support::doorBinary(), {"-F", "../bbs/DOOR32.SYS"}, dir.file("door"), env).exitCode,
              0);
    const std::string screen = dir.read("screen.txt");
    EXPECT_NE(screen.find("Your time limit has expired, please call back tomorrow."), std::string::npos) << screen;
    std::vector<std::string> expected = door32;
    expected[8] = written;
    EXPECT_EQ(linesOf(dir.read("bbs/DOOR32.SYS")), expected);
  }
}

TEST_F(DropFileBridgeTest, UnusableFilesAndLinesEndTheDoorBeforeItStarts) {
  const std::string door32Rest = "\r\n38400\r\nBBS\r\n1\r\nZelda\r\nzel\r\n100\r\n45\r\n1\r\n3\r\n";
  // Descriptor 9 is not open in the door: the shell below closes it.
  const std::pair<std::string, std::string> cases[] = {
      {"2\r\n0" + door32Rest, ", line 2: the line's handle is 0, which is no caller's line"},
      {"2\r\n9" + door32Rest, ", line 2: the line's handle 9 is not an open descriptor"},
      {"1\r\n2" + door32Rest, ", line 2: the line's handle 2 is neither a socket nor a terminal"},
      {"2\r\n9\r\n38400\r\nBBS\r\n1\r\nZelda\r\nzel\r\nhigh\r\n45\r\n1\r\n3\r\n",
       ", line 8: the security level must be a number"},
      {"2\r\n9\r\n38400\r\n", ", line 4: missing: the file ends after 3 lines, and has 11"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(message);
    dir.write("bbs/DOOR32.SYS", text);
    // Standard error goes to a regular file, which is what makes descriptor 2 neither a socket nor
    // a terminal in the third case.
    const std::vector<std::string> args{
        "-c", "exec \"$0\" -F ../bbs/DOOR32.SYS </dev/null >/dev/null 2>" + dir.file("errors.txt") + " 9>&-",
        support::doorBinary()};
    const std::vector<std::string> env{"TESSEL_CONSOLE=headless",
                                       "TESSEL_SCREEN_DUMP=" + dir.file("screen.txt")};
    EXPECT_EQ(support::runProcess("/bin/sh", args, dir.file("door"), env).exitCode, 1);
    const std::string errors = dir.read("errors.txt");
    // Searching backwards from position 0 can match only at the start, so the result 0 means the
    // report begins with this text. The count below then allows no second line.
    EXPECT_EQ(errors.rfind("keldmor: ../bbs/DOOR32.SYS" + message, 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(dir.read("bbs/DOOR32.SYS"), text) << "the BBS's file stays as it was";
    EXPECT_FALSE(dir.exists("screen.txt")) << "the machine never started";
  }
}

}  // namespace
