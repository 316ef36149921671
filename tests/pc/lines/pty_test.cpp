// Terminal lines: a pseudo-terminal the line makes (pty), and a terminal it
// is given (tty:PATH, fd:N), played here by the slave of a pseudo-terminal.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "line_peer.h"
#include "machine_harness.h"
#include "pc/host/termination.h"
#include "pc/lines/line.h"
#include "pc/lines/make_line.h"
#include "pc/lines/tty.h"

namespace {

using linetest::peerSeesEnd;
using linetest::readAtPeer;
using linetest::readFromLine;
using linetest::sendFromPeer;
using linetest::sendThroughLine;

std::unique_ptr<pc::Line> lineFor(const std::string& lineSpec) {
  std::string error;
  auto line = pc::makeLine(lineSpec, error);
  EXPECT_NE(line, nullptr) << error;
  return line;
}

// Makes the pty line at link and answers it, which waits for its caller:
// the first caller opens the slave (before the answer begins or while it
// waits). Returns the caller's descriptor in caller.
std::unique_ptr<pc::Line> ptyLineWithCaller(const std::string& link, int& caller) {
  std::unique_ptr<pc::Line> line = lineFor("pty:" + link);
  if (line == nullptr) return line;
  EXPECT_FALSE(line->answered());
  std::thread calling([&] { caller = open(link.c_str(), O_RDWR | O_NOCTTY); });
  std::string error;
  EXPECT_TRUE(line->answer(error, pc::waitForHost)) << error;
  calling.join();
  EXPECT_TRUE(line->answered());
  return line;
}

class PtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::internal::CaptureStderr();
    line = ptyLineWithCaller(link(), firstCaller);
    told = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(line, nullptr);
    slavePath = std::filesystem::read_symlink(link()).string();
  }
  void TearDown() override {
    if (firstCaller >= 0) close(firstCaller);
  }
  std::string link() const { return dir.file("com1"); }
  int openSlave() const { return open(slavePath.c_str(), O_RDWR | O_NOCTTY); }
  // Whether the line has carrier, as the machine sees it after a poll point.
  bool carrierNow() {
    line->flush();
    return line->carrier();
  }
  void hangUpFirstCaller() {
    close(firstCaller);
    firstCaller = -1;
  }

  support::TempDir dir;
  std::unique_ptr<pc::Line> line;
  int firstCaller = -1;
  std::string told;
  std::string slavePath;
};

TEST_F(PtyLineTest, TellsTheSlaveAndLinksIt) {
  EXPECT_EQ(told, "COM port on " + slavePath + "\n");
  EXPECT_EQ(slavePath.rfind("/dev/pts/", 0), 0u);
  line.reset();
  EXPECT_FALSE(std::filesystem::is_symlink(link()));
}

TEST_F(PtyLineTest, CarrierIsUpWhileTheSlaveIsOpen) {
  EXPECT_TRUE(carrierNow());
  hangUpFirstCaller();
  EXPECT_FALSE(carrierNow());
  EXPECT_EQ(line->pollFd(), -1);
  int slave = openSlave();
  ASSERT_GE(slave, 0);
  EXPECT_TRUE(carrierNow());
  termios mode{};
  ASSERT_EQ(tcgetattr(slave, &mode), 0);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the slave is raw";
  EXPECT_EQ(mode.c_oflag & OPOST, 0u);

  sendFromPeer(slave, "typed\r\xff");
  EXPECT_EQ(readFromLine(*line, 7), "typed\r\xff");
  sendThroughLine(*line, "shown\n");
  EXPECT_EQ(readAtPeer(slave, 6), "shown\n");

  // What the caller sent before leaving is still read.
  sendFromPeer(slave, "bye");
  close(slave);
  EXPECT_FALSE(carrierNow());
  EXPECT_EQ(readFromLine(*line, 3), "bye");
  EXPECT_EQ(line->pollFd(), -1);

  // The next caller brings carrier back.
  slave = openSlave();
  EXPECT_TRUE(carrierNow());
  close(slave);
}

TEST_F(PtyLineTest, DroppingDtrHangsUpTheCaller) {
  line->setDtr(true);
  EXPECT_TRUE(carrierNow());
  line->setDtr(false);
  EXPECT_FALSE(carrierNow());
  EXPECT_TRUE(peerSeesEnd(firstCaller));
}

TEST(PtyLinkTest, ReplacesAnOldLinkButNoOtherFile) {
  support::TempDir dir;
  const std::string link = dir.file("com2");
  std::filesystem::create_symlink("/dev/null", link);
  ::testing::internal::CaptureStderr();
  std::unique_ptr<pc::Line> line = lineFor("pty:" + link);
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::filesystem::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
  line.reset();

  dir.write("com2", "a file");
  std::string error;
  EXPECT_EQ(pc::makeLine("pty:" + link, error), nullptr);
  EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::is_symlink(link));
}

// A pseudo-terminal whose slave the line under test gets as its terminal;
// the test talks through the master.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slavePath = ptsname(master);
    // Keeps the slave open on the test's side, so its mode can be watched.
    watcher = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher, 0);
  }
  void TearDown() override {
    close(watcher);
    close(master);
  }
  termios mode() const {
    termios current{};
    tcgetattr(watcher, &current);
    return current;
  }

  int master = -1;
  int watcher = -1;
  std::string slavePath;
};

TEST(LineSettingsTest, FramingAndNearestStandardSpeed) {
  const struct {
    uint32_t baud;
    uint8_t dataBits, parity, stopBits;
    speed_t speed;
    tcflag_t framing;
  } cases[] = {
      {9600, 8, 0, 1, B9600, CS8},
      {2400, 7, 2, 1, B2400, CS7 | PARENB},
      {115200 / 7, 7, 1, 2, B19200, CS7 | PARENB | PARODD | CSTOPB},
      {38400, 5, 3, 1, B38400, CS5 | PARENB | PARODD | CMSPAR},
      {1200, 6, 4, 2, B1200, CS6 | PARENB | CMSPAR | CSTOPB},
      {0, 8, 0, 1, B1200, CS8},  // baud 0 keeps the rate
      {450000, 8, 0, 1, B460800, CS8},
      {10, 8, 0, 1, B50, CS8},
  };
  termios mode{};
  mode.c_cflag = CREAD | CLOCAL;
  for (const auto& c : cases) {
    pc::applyLineSettings(mode, c.baud, c.dataBits, c.parity, c.stopBits);
    EXPECT_EQ(cfgetospeed(&mode), c.speed) << c.baud;
    EXPECT_EQ(cfgetispeed(&mode), c.speed) << c.baud;
    EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), c.framing) << c.baud;
    EXPECT_EQ(mode.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL}) << "other flags are kept";
  }
}

TEST_F(TerminalTest, TtyLineIsRawAndTakesTheUartsSettings) {
  auto line = lineFor("tty:" + slavePath);
  ASSERT_NE(line, nullptr);
  termios raw = mode();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(raw.c_cflag & (CRTSCTS | HUPCL), 0u);
  EXPECT_NE(raw.c_cflag & CLOCAL, 0u);
  // A pseudo-terminal keeps the speed and stop bits (its data are always 8N).
  line->setLineSettings(2400, 7, 1, 2);
  termios set = mode();
  EXPECT_EQ(cfgetospeed(&set), B2400);
  EXPECT_NE(set.c_cflag & CSTOPB, 0u);

  // A pseudo-terminal has no modem lines: carrier while the line is open.
  EXPECT_TRUE(line->carrier());
  EXPECT_TRUE(line->clearToSend());
  sendFromPeer(master, "up");
  EXPECT_EQ(readFromLine(*line, 2), "up");
  sendThroughLine(*line, "down\r\n");
  EXPECT_EQ(readAtPeer(master, 6), "down\r\n");
  line->setDtr(true);
  line->setDtr(false);
  EXPECT_FALSE(line->carrier());
}

TEST_F(TerminalTest, InheritedTerminalGetsItsModeBackAndStaysOpen) {
  int fd = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios before = mode();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  auto line = lineFor("fd:" + std::to_string(fd));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(mode().c_lflag & ICANON, 0u);
  sendFromPeer(master, "k");
  EXPECT_EQ(readFromLine(*line, 1), "k") << "raw: no line to wait for";
  line->setDtr(true);
  line.reset();
  EXPECT_EQ(mode().c_lflag, before.c_lflag);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);
}

TEST_F(TerminalTest, TtyLineLosesCarrierWhenTheTerminalHangsUp) {
  auto line = lineFor("tty:" + slavePath);
  ASSERT_NE(line, nullptr);
  close(master);
  master = -1;
  EXPECT_FALSE(line->readable());
  EXPECT_FALSE(line->carrier());
  EXPECT_EQ(line->pollFd(), -1);
}

}  // namespace
