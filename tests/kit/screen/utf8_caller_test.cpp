// What the door sends, shown twice: on the sysop's screen by the local ANSI
// terminal, and on an xterm-like UTF-8 terminal (libvterm) through the UTF-8
// line's translation. Both show the same characters at the same places, in
// the same colours.
#include <gtest/gtest.h>

#include <string>

#include "caller_terminal.h"
#include "kit/screen/ansi_terminal.h"
#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/video.h"
#include "pc/console/utf8_line.h"

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

class Utf8CallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::startTestMachine();
    kit::initLocalScreen();
  }
  void TearDown() override { pc::shutDownMachine(); }

  // Sends the door's bytes both ways; the caller's terminal first shows
  // what its telnet client said, as a real one does.
  void show(const std::string& door) {
    caller.receiveUtf8("Trying 127.0.0.1...\r\nConnected to localhost.\r\nEscape character is '^]'.\r\n");
    kit::localWrite(door);
    pc::Utf8Output output;
    std::string wire;
    for (char ch : door) output.translate(static_cast<uint8_t>(ch), wire);
    caller.receiveUtf8(wire);
  }

  void expectSameScreens() {
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        SCOPED_TRACE("row " + std::to_string(row + 1) + " column " + std::to_string(column + 1));
        const uint8_t ch = pc::video().charAt(column, row);
        ASSERT_EQ(caller.characterAt(column, row), ch);
        if (ch != ' ') {
          ASSERT_EQ(caller.attributeAt(column, row), pc::video().attrAt(column, row));
        }
      }
    }
  }

  support::CallerTerminal caller;
};

TEST_F(Utf8CallerTest, ABoxedScreenWithFullRowsAndBlinkingBrightColours) {
  std::string door = "\x1b[2J\x1b[0;1;33;44m  Welcome" + std::string(71, ' ') + "\x1b[0m\r\n";
  door += "\x1b[0;36m\xc9" + std::string(78, '\xcd') + "\xbb\r\n";
  door +=
      "\xba \x1b[0;5;37mblinking\x1b[0m \x1b[0;1;5;33;41m bright and blinking \x1b[7m reversed \x1b[0m\r\n";
  door += "\x1b[0;1;30;40m\xdf\xdf\x1b[0;1;34;44m\xdb\xb0\xb1\xb2\x1b[0m\r\n";
  door += "\x1b[6;75Htail-wraps-here";
  door += "\x1b[10;1H" + std::string(80, '-') + "\r\nafter a full row\r\n";
  door += "\x1b[12;5H\x1b[s\x1b[14;1Hdown\x1b[uback\x1b[3Cright\x1b[2Dleft";
  door += "\x0c\x1b[0;32mafter a form feed\x1b[J\x1b[3;3Hcleared";
  show(door);
  expectSameScreens();
}

TEST_F(Utf8CallerTest, TheBottomRowsFullWidthScrollsBothAlike) {
  std::string door = "\x1b[2J";
  for (int row = 1; row <= 24; ++row) door += "row " + std::to_string(row) + "\r\n";
  door += std::string(80, '=');  // the bottom right cell: the screen scrolls at once
  door += "last";
  show(door);
  expectSameScreens();
}

}  // namespace
