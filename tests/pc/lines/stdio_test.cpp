// The stdio line: standard input and output are the caller's connection.
//
// While a test has them redirected, the test framework cannot report
// through standard output, so each test gathers what it saw and checks it
// once they are back.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "line_peer.h"
#include "pc/lines/line.h"
#include "pc/lines/make_line.h"

namespace {

using linetest::peerSeesEnd;
using linetest::readAtPeer;
using linetest::readFromLine;
using linetest::sendFromPeer;
using linetest::sendThroughLine;

// Runs body with standard input and output on fd, then puts them back.
void withStandardDescriptorsOn(int fd, const std::function<void()>& body) {
  // Text still buffered for standard output would otherwise come out on fd later and mix with the
  // bytes under test.
  std::fflush(stdout);
  int savedIn = dup(STDIN_FILENO);
  int savedOut = dup(STDOUT_FILENO);
  dup2(fd, STDIN_FILENO);
  dup2(fd, STDOUT_FILENO);
  // The descriptors are put back only when body returns, so bodies leave with a plain return and
  // check nothing fatal inside.
  body();
  // dup2() replaces whatever the line left on 0 and 1, be it fd or the null device.
  dup2(savedIn, STDIN_FILENO);
  dup2(savedOut, STDOUT_FILENO);
  close(savedIn);
  close(savedOut);
}

// The error text is dropped; callers test for null.
std::unique_ptr<pc::Line> stdioLine() {
  std::string error;
  return pc::makeLine("stdio", error);
}

class StdioSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
  void TearDown() override {
    close(ends[0]);
    close(ends[1]);
  }
  int ends[2] = {-1, -1};
  int& peer = ends[1];
};

TEST_F(StdioSocketTest, EndOfInputDropsCarrierButOutputGoesOn) {
  std::string read, sent, after;
  // The starting values are the opposite of what is expected, so a body that returns early for
  // want of a line fails the checks.
  bool carrierBefore = false, carrierAfter = true;
  withStandardDescriptorsOn(ends[0], [&] {
    auto line = stdioLine();
    if (line == nullptr) return;
    carrierBefore = line->carrier();
    sendFromPeer(peer, "keys");
    // Only the peer's sending side ends here. It can still read, which is what allows output after
    // carrier is gone.
    shutdown(peer, SHUT_WR);
    read = readFromLine(*line, 100);
    carrierAfter = line->carrier();
    sendThroughLine(*line, "screen");
    sent = readAtPeer(peer, 6);
    const std::string last = "bye";
    // Left unflushed on purpose: the line is destroyed as the body returns, and that has to send
    // it.
    line->write(reinterpret_cast<const uint8_t*>(last.data()), last.size());
  });
  after = readAtPeer(peer, 3);
  EXPECT_TRUE(carrierBefore);
  EXPECT_EQ(read, "keys");
  EXPECT_FALSE(carrierAfter);
  EXPECT_EQ(sent, "screen");
  EXPECT_EQ(after, "bye") << "queued output leaves when the line ends";
}

TEST_F(StdioSocketTest, DroppingDtrEndsTheConnectionAndLeavesNullDescriptors) {
  bool ended = false, inputIsNull = false, outputIsNull = false;
  withStandardDescriptorsOn(ends[0], [&] {
    auto line = stdioLine();
    if (line == nullptr) return;
    line->setDtr(true);
    line->setDtr(false);
    // ends[0] is still open in the fixture, so the peer sees an end only if the connection itself
    // is shut down.
    ended = peerSeesEnd(peer);
    struct stat in {}, out {}, null {};
    stat("/dev/null", &null);
    // st_rdev identifies a device only for device files, hence the added S_ISCHR check.
    inputIsNull = fstat(STDIN_FILENO, &in) == 0 && in.st_rdev == null.st_rdev && S_ISCHR(in.st_mode);
    outputIsNull = fstat(STDOUT_FILENO, &out) == 0 && out.st_rdev == null.st_rdev && S_ISCHR(out.st_mode);
  });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(inputIsNull);
  EXPECT_TRUE(outputIsNull);
}

TEST(StdioTerminalTest, TerminalIsRawForTheLinesLife) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before{}, during{}, after{};
  tcgetattr(slave, &before);
  std::string read;
  int flagsAfter = -1;
  withStandardDescriptorsOn(slave, [&] {
    auto line = stdioLine();
    if (line == nullptr) return;
    tcgetattr(slave, &during);
    sendFromPeer(master, "y");
    read = readFromLine(*line, 1);
    // The line ends inside the body, so the settings read next are those it put back.
    line.reset();
    tcgetattr(slave, &after);
    flagsAfter = fcntl(STDIN_FILENO, F_GETFL);
  });
  // The terminal has to start in line mode, or finding it raw later would say nothing about the
  // line.
  EXPECT_NE(before.c_lflag & ICANON, 0u);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(read, "y") << "a raw terminal hands over each key";
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(flagsAfter & O_NONBLOCK, 0);
  close(slave);
  close(master);
}

}  // namespace
