// The built door with a caller over telnet whose client sends protocol
// that is no key: a subnegotiation, however long, is never read as keys.
#include <gtest/gtest.h>

#include <string>

#include "door_files.h"
#include "machine_harness.h"
#include "process.h"
#include "tcp_caller.h"
#include "tcp_port.h"

namespace {

TEST(TelnetInputTest, ASubnegotiationLongerThanAnyBufferIsNeverKeys) {
  support::TempDir dir;
  support::writeDoorSetup(dir, 60, true);
  const int port = support::freeTcpPort();
  support::BackgroundProcess door(support::doorBinary(), {}, dir.file("door"),
                                  {"PCEXPRESS=" + dir.file("bbs"), "TESSEL_CONSOLE=headless",
                                   "TESSEL_COM1=tcp-listen:127.0.0.1:" + std::to_string(port)});
  support::TcpCaller caller(port);
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.received();
  // IAC SB TERMINAL-TYPE, twenty thousand bytes and a CR, and no IAC SE yet.
  caller.send("\xFF\xFA\x18" + std::string(20000, 'x') + "\r");
  // Its end, and then keys again: the choice moves and is made by them.
  caller.send("\xFF\xF0");
  caller.send("\x1B[C");
  ASSERT_TRUE(caller.waitFor("[SLOW]")) << "the subnegotiation's CR made the choice";
  caller.send("\r");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
}

}  // namespace
