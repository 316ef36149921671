// How a descriptor line ends: the output queued at the end is sent while
// the peer takes it, but a peer that takes a little now and then cannot
// hold the line (and the node) for as long as it likes.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "line_peer.h"
#include "patience.h"
#include "pc/lines/make_line.h"

namespace {

// Takes a small piece of what arrives every pause until the line's end
// closes; counts what it took.
class TricklingPeer {
 public:
  TricklingPeer(int fd, std::size_t piece, std::chrono::milliseconds pause)
      : thread_([this, fd, piece, pause] {
          std::string buffer(piece, '\0');
          for (;;) {
            std::this_thread::sleep_for(pause);
            pollfd waiting{fd, POLLIN, 0};
            if (poll(&waiting, 1, support::kPatienceMillis) <= 0) return;
            ssize_t n = read(fd, buffer.data(), piece);
            if (n <= 0) return;
            taken_ += static_cast<std::size_t>(n);
          }
        }) {}
  ~TricklingPeer() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::size_t taken() const { return taken_; }

 private:
  std::atomic<std::size_t> taken_{0};
  std::thread thread_;
};

TEST(LineEndTest, APeerThatTakesALittleNowAndThenCannotHoldTheEnd) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // The smallest socket buffer the host allows, so that the line holds
  // nearly all it was given and the host takes more in small steps.
  const int smallest = 1;
  setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
  std::string error;
  auto line = pc::makeLine("fd:" + std::to_string(ends[0]), error);
  ASSERT_NE(line, nullptr) << error;
  const std::string output(60 * 1024, 'x');
  std::size_t queued = 0;
  while (queued < output.size()) {
    std::size_t n = line->write(reinterpret_cast<const uint8_t*>(output.data()) + queued, output.size() - queued);
    if (n == 0) break;
    queued += n;
  }
  ASSERT_GT(queued, 48 * 1024u);

  // 4 KB a second: the host has room again well within each wait of the
  // end, but the peer takes everything only after a quarter of a minute.
  TricklingPeer peer(ends[1], 1024, std::chrono::milliseconds(250));
  line.reset();
  // The line is not the descriptor's owner: the host closes it after.
  close(ends[0]);
  peer.join();
  close(ends[1]);
  EXPECT_LT(peer.taken(), queued / 2) << "the end gave up on the trickling peer";
  EXPECT_GT(peer.taken(), 0u) << "what the peer took meanwhile still went";
}

}  // namespace
