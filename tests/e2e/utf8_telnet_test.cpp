// A caller with the ordinary telnet client on a UTF-8 terminal (tmux), on a
// line with the UTF-8 option: the caller's screen shows what the sysop's
// does, character for character.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "machine_harness.h"
#include "patience.h"
#include "process.h"
#include "tcp_port.h"
#include "tmux_session.h"

namespace {

// Whether something listens on the loopback TCP port (the kernel's table:
// state 0A is LISTEN), found without connecting, which would be the call.
bool listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local.ends_with(wanted) && state == "0A") return true;
  }
  return false;
}

// Each line without its trailing blanks, and no empty lines at the end.
std::string trimmed(const std::string& text) {
  std::istringstream lines(text);
  std::string line, result;
  while (std::getline(lines, line)) result += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  return result.substr(0, result.find_last_not_of('\n') + 1);
}

// The demo host directory as tools/demo.sh --telnet prepares it: a remote
// call, the host files written from their descriptions.
void prepareDemoHost(const support::TempDir& dir) {
  const std::string bbs = dir.file("bbs");
  support::shell(
      "cp -r " TESSEL_SOURCE_DIR "/examples/host/. " + dir.path() +
      " && sed -i 's/^local = yes/local = no/' " + bbs + "/PCEDOOR.DA0.txt" + " && for d in " + bbs +
      "/*.txt; do " TESSEL_BIN_DIR "/hostfile write \"$(sed -n 's/^kind *= *//p' \"$d\" | head -n 1)\"" +
      " \"$d\" \"${d%.txt}\" && rm \"$d\"; done");
}

TEST(Utf8TelnetTest, TheTelnetCallerSeesTheSysopsScreen) {
  support::TempDir dir;
  prepareDemoHost(dir);
  ASSERT_TRUE(dir.exists("bbs/PCEDOOR.DA0")) << "the demo host is written";
  const int port = support::freeTcpPort();
  support::BackgroundProcess door(support::doorBinary(), {}, dir.file("door"),
                                  {"PCEXPRESS=" + dir.file("bbs"), "TESSEL_CONSOLE=headless",
                                   "TESSEL_SCREEN_DUMP=" + dir.file("screen.txt"),
                                   "TESSEL_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + ",utf8"});
  ASSERT_TRUE(support::waitUntil([&] { return listening(port); }));
  support::TmuxSession caller("LANG=C.UTF-8 TERM=tmux-256color telnet 127.0.0.1 " + std::to_string(port) +
                              "; exec sleep infinity");
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.screen();
  // The caller's arrow key moves the choice.
  caller.press("Right");
  ASSERT_TRUE(caller.waitFor("[SLOW]")) << caller.screen();
  const std::string seen = trimmed(caller.screen());
  EXPECT_NE(seen.find("\u2554\u2550\u2550"), std::string::npos) << "the box's corner and edge\n" << seen;
  caller.press("Enter");
  ASSERT_EQ(door.wait(), 0);
  EXPECT_EQ(seen, trimmed(dir.read("screen.txt")));
  EXPECT_NE(dir.read("bbs/LOGONALL.BAT").find("SET LOGON=SLOW"), std::string::npos)
      << "the caller chose SLOW";
}

}  // namespace
