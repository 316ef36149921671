// A line over a descriptor that the board polls reads from the host only
// when the poll said the host has input: a wake-up with nothing for it
// costs no read. A line no poll has told of reads whenever asked.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "socket_pair_line.h"

namespace {

class ReadOnPollTest : public support::SocketPairLineTest {
 protected:
  void peerSends(const std::string& bytes) { ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // What the board's poll of the line found: whether its input was ready.
  void polled(bool ready) {
    line_->notePolled(pollfd{line_->pollFd(), line_->pollEvents(), static_cast<short>(ready ? POLLIN : 0)});
  }
  std::string read() {
    uint8_t buffer[64];
    const std::size_t n = line_->read(buffer, sizeof buffer);
    return std::string(reinterpret_cast<const char*>(buffer), n);
  }
};

TEST_F(ReadOnPollTest, ALineNoPollToldOfReadsWhenAsked) {
  EXPECT_EQ(read(), "");
  peerSends("ab");
  EXPECT_EQ(read(), "ab");
  peerSends("c");
  EXPECT_EQ(read(), "c");
}

TEST_F(ReadOnPollTest, ReadsOnlyWhatAPollSaidIsThere) {
  polled(false);
  peerSends("ab");
  // Came after the poll: it waits for the next one.
  EXPECT_FALSE(line_->readable());
  EXPECT_EQ(read(), "");
  polled(true);
  EXPECT_EQ(read(), "ab");
  // That read took all the host had; more waits for the poll that sees it.
  peerSends("c");
  EXPECT_EQ(read(), "");
  polled(true);
  EXPECT_EQ(read(), "c");
}

TEST_F(ReadOnPollTest, APollOfTheOutputAloneLeavesTheInputToBeRead) {
  polled(false);
  peerSends("x");
  line_->notePolled(pollfd{line_->pollFd(), POLLOUT, 0});
  EXPECT_EQ(read(), "x");
}

TEST_F(ReadOnPollTest, AHangUpThePollReportsIsReadAsTheCarrierGoing) {
  polled(false);
  close(peer_);
  peer_ = -1;
  EXPECT_TRUE(line_->carrier());
  line_->notePolled(pollfd{line_->pollFd(), line_->pollEvents(), POLLHUP});
  EXPECT_EQ(read(), "");
  EXPECT_FALSE(line_->carrier());
}

}  // namespace
