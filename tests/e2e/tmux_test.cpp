// The door on a real terminal: tmux runs it, presses keys and reads the
// screen back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "door_files.h"
#include "kit/core/host_records.h"
#include "machine_harness.h"
#include "patience.h"
#include "process.h"
#include "tcp_caller.h"
#include "tcp_port.h"
#include "tmux_session.h"

namespace {

using support::TcpCaller;
using support::TmuxSession;

// The marker is waited for before and after the arrow key, so Enter is pressed once the screen
// shows SLOW as the choice. The batch file then proves that the choice reached the disk and not
// just the screen.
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
  // The exit code is on the screen once the door has ended, so the file read next is no longer
  // being written.
  ASSERT_TRUE(session.waitFor("EXIT=0")) << session.screen();
  // Eight characters are the whole first line: four for SLOW, a space, the digit, CR and LF. An
  // empty file gives an empty substr and a plain mismatch, not an exception.
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
}

TEST(TmuxTest, WhatTheDoorSaidLastStaysOnTheTerminalAfterItEnds) {
  support::TempDir dir;
  support::writeDoorSetup(dir);
  // An argument and a text the door must leave on the screen. The argument goes into the shell
  // command unquoted, so a new case with spaces or shell characters needs quoting of its own.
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
    // Offsets in the screen text stand for order, the smaller one being printed higher up. The
    // wait above has already found EXIT=, so this find cannot return npos and pass by accident.
    EXPECT_LT(said, screen.find("EXIT=")) << "shown before the shell goes on";
  }
}

// Joins a sysop in tmux and a caller over TCP to one door. GoogleTest builds a new fixture for
// each test, so the directory and port are not shared between tests. Calling doorCommand() also
// writes the door's files into dir, so it comes before the session starts, and a TcpCaller must
// use the same port. Sessions and callers are locals of the test body and are gone before dir is
// destroyed.
class SysopConsoleTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  int port = support::freeTcpPort();

  // settings: more variables for the door, "NAME=value " each.
  std::string doorCommand(const std::string& settings = "") const {
    support::writeDoorSetup(dir, 60, true);
    return support::sysopDoorCommand(dir, port, settings);
  }
};

TEST_F(SysopConsoleTest, AltJGivesTheSysopAShellWhileTheCallerWaits) {
  // Four backslashes here are two in the string, and a shell reading the unquoted assignment
  // leaves one. The space at the end separates the settings from what follows them.
  TmuxSession session(doorCommand("SHELL=/bin/sh COMSPEC=C:\\\\COMMAND.COM "));
  TcpCaller caller(port);
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  ASSERT_TRUE(session.waitFor("[FAST]")) << session.screen();
  session.press("M-j");
  ASSERT_TRUE(session.waitFor("Type \"EXIT\" to return to TESSEL Version 2.66")) << session.screen();
  ASSERT_TRUE(caller.waitFor("SysOp has left the building...")) << caller.received();
  // The typed line holds "SHELL-/" but not "SHELL-42", so finding the latter proves that the
  // command ran and was not merely echoed. The backslash keeps the sysop's shell from expanding
  // the star.
  session.press("-l 'expr 6 \\* 7 | sed s/^/SHELL-/'");
  session.press("Enter");
  ASSERT_TRUE(session.waitFor("SHELL-42")) << session.screen();
  session.press("-l exit");
  session.press("Enter");
  // This text shows that the door has the keyboard again. Without the wait, the Right below could
  // still go to the shell.
  ASSERT_TRUE(caller.waitFor("Thnx for waiting.")) << caller.received();
  // The door goes on with the call.
  session.press("Right");
  ASSERT_TRUE(caller.waitFor("[SLOW]")) << caller.received();
  caller.send("\r");
  ASSERT_TRUE(session.waitFor("EXIT=0")) << session.screen();
  caller.take();
  const std::string& received = caller.received();
  const size_t left = received.find("SysOp has left the building...");
  // The two messages are 30 and 17 characters, 47 together, so a single byte of shell output
  // between them makes the comparison fail.
  EXPECT_EQ(received.substr(left, 47), "SysOp has left the building...Thnx for waiting.")
      << "the caller reads nothing of the shell";
  EXPECT_EQ(dir.read("bbs/PCEDOOR.DA0").size(), kit::DropFileRecord::kSize);
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
}

TEST_F(SysopConsoleTest, TheBarShowsTheCallerToTheSysopOnlyAndShiftKeysChangeTheDropFile) {
  TmuxSession session(doorCommand());
  TcpCaller caller(port);
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  ASSERT_TRUE(session.waitFor("[FAST]")) << session.screen();
  session.press("F1");
  ASSERT_TRUE(session.waitFor("User [JOHN DOE")) << session.screen();
  session.press("F2");
  ASSERT_TRUE(session.waitFor("LvL [")) << session.screen();
  // S-PageUp raises the security level; the four presses together account for the 7 minutes
  // checked at the end.
  for (const char* key : {"S-Up", "S-Up", "S-Right", "S-PageUp"}) session.press(key);
  ASSERT_TRUE(session.waitFor("Min [ 6")) << session.screen();
  // The plain arrow still moves the choice.
  session.press("Right");
  ASSERT_TRUE(caller.waitFor("[SLOW]")) << caller.received();
  caller.send("\r");
  ASSERT_TRUE(session.waitFor("EXIT=0")) << session.screen();
  // Text that must be absent can be judged once the door has ended, hence the wait for EXIT=0 and
  // one more take() before the searches.
  caller.take();
  EXPECT_EQ(caller.received().find("JOHN DOE"), std::string::npos) << "the bar never reaches the caller";
  EXPECT_EQ(caller.received().find("LvL"), std::string::npos);
  const std::string written = dir.read("bbs/PCEDOOR.DA0");
  // This has to be an ASSERT: the copy below writes as many bytes as the file has, and a longer
  // file would run past the record.
  ASSERT_EQ(written.size(), kit::DropFileRecord::kSize);
  kit::DropFileRecord drop;
  std::copy(written.begin(), written.end(), drop.bytes());
  // 7 minutes more; a clock minute may have passed meanwhile.
  EXPECT_GE(drop.minutesLeft(), 66);
  // The setup gives 60 minutes: 60 + 7 is 67, or 66 if one minute has ticked away.
  EXPECT_LE(drop.minutesLeft(), 67);
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
}

// Nobody need answer the prompt: the call ends when its caller does.
TEST_F(SysopConsoleTest, ACallerWhoHangsUpWhileTheSendPromptIsOpenEndsTheCallWith99) {
  TmuxSession session(doorCommand());
  // An optional lets the test destroy the caller, and with it the connection, in mid-call;
  // std::in_place constructs it without a move.
  std::optional<TcpCaller> caller(std::in_place, port);
  ASSERT_TRUE(caller->waitFor("[FAST]")) << caller->received();
  ASSERT_TRUE(session.waitFor("[FAST]")) << session.screen();
  session.press("F2");
  ASSERT_TRUE(session.waitFor("LvL [100]")) << session.screen();
  session.press("S-PageUp");
  // Seeing 105 here ensures the change was made before the prompt opened; the drop file must still
  // carry it after the hang-up.
  ASSERT_TRUE(session.waitFor("LvL [105]")) << session.screen();
  session.press("M-z");
  ASSERT_TRUE(session.waitFor("Enter path & filename of the file to send")) << session.screen();
  caller.reset();
  ASSERT_TRUE(session.waitFor("EXIT=99")) << session.screen();
  EXPECT_TRUE(session.waitFor("No carrier...")) << session.screen();
  const std::string written = dir.read("bbs/PCEDOOR.DA0");
  ASSERT_EQ(written.size(), kit::DropFileRecord::kSize);
  kit::DropFileRecord drop;
  std::copy(written.begin(), written.end(), drop.bytes());
  EXPECT_EQ(drop.securityLevel(), 105);
  EXPECT_FALSE(dir.exists("bbs/LOGONALL.BAT"));
}

TEST_F(SysopConsoleTest, AltQThrowsTheCallerBackToTheBoard) {
  TmuxSession session(doorCommand());
  TcpCaller caller(port);
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  ASSERT_TRUE(session.waitFor("[FAST]")) << session.screen();
  // The caller's Alt-like and F-key bytes are ordinary input.
  caller.send("\xAE\x90\x1BOP");
  session.press("M-q");
  // Alt-Q has its own exit code, 1, apart from 0 after a choice and 99 after a lost caller.
  ASSERT_TRUE(session.waitFor("EXIT=1")) << session.screen();
  EXPECT_TRUE(caller.waitFor("Standby as control returns to TEST BOARD\r\n5 4 3 2 1 Poff!"))
      << caller.received();
}

TEST_F(SysopConsoleTest, AltCChatCarriesBothSides) {
  TmuxSession session(doorCommand());
  TcpCaller caller(port);
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  ASSERT_TRUE(session.waitFor("[FAST]")) << session.screen();
  session.press("M-c");
  // Two key names, not a text with a space: the chat gets "hi", and the caller's "yo" then makes
  // "hiyo".
  session.press("h i");
  ASSERT_TRUE(caller.waitFor("h")) << caller.received();
  caller.send("yo");
  ASSERT_TRUE(session.waitFor("hiyo")) << session.screen();
  caller.send("\x1B");
  session.press("M-h");
  ASSERT_TRUE(session.waitFor("EXIT=0")) << session.screen();
  // The hang-up is checked from the caller's end, and polled because it may arrive after EXIT=0
  // shows.
  EXPECT_TRUE(support::waitUntil([&] { return caller.take(); })) << "Alt-H hung up";
}

// A terminal hands over a burst at once, far more than the keyboard
// buffer's 15 keys: all of it reaches the chat, in order.
TEST_F(SysopConsoleTest, ABurstTypedInChatArrivesWhole) {
  TmuxSession session(doorCommand());
  TcpCaller caller(port);
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  ASSERT_TRUE(session.waitFor("[FAST]")) << session.screen();
  session.press("M-c");
  session.press("h");
  // The first letter's arrival proves the chat is open, so the burst cannot be taken for menu
  // keys.
  ASSERT_TRUE(caller.waitFor("h")) << caller.received();
  // 36 different characters, over twice the 15 keys, so a lost or swapped one shows.
  const std::string burst = "abcdefghijklmnopqrstuvwxyz0123456789";
  session.type(burst);
  EXPECT_TRUE(caller.waitFor("h" + burst)) << caller.received();
  // The chat wraps at the screen's last column.
  EXPECT_TRUE(support::waitUntil([&] {
    // The screen is read afresh on each poll, and its line breaks are dropped so that a wrapped
    // burst still matches.
    std::string shown = session.screen();
    std::erase(shown, '\n');
    return shown.find("h" + burst) != std::string::npos;
  })) << session.screen();
  session.press("M-h");
  ASSERT_TRUE(session.waitFor("EXIT=0")) << session.screen();
}

}  // namespace
