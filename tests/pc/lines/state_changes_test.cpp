// A line that counts its state changes moves the count with every change of
// its modem lines or of the input it holds, since its readers (the FOSSIL
// driver) keep those answers while the count stands.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/lines/fd.h"
#include "pc/lines/line.h"
#include "pc/lines/loopback.h"
#include "socket_pair_line.h"

namespace {

struct Seen {
  uint8_t modemLines;
  std::size_t bufferedInput;
  uint32_t changes;
};
Seen look(const pc::Line& line) { return {line.modemLines(), line.bufferedInput(), line.stateChanges()}; }

// Acts on the line, which must change what it reports, and expects the
// count to have moved with it.
void expectCounted(pc::Line& line, const std::string& what, const std::function<void()>& act) {
  const Seen before = look(line);
  act();
  const Seen after = look(line);
  ASSERT_TRUE(before.modemLines != after.modemLines || before.bufferedInput != after.bufferedInput)
      << what << ": the line reports the same";
  EXPECT_NE(before.changes, after.changes) << what;
}

int64_t scriptNow = 0;
int64_t scriptClock() { return scriptNow; }

TEST(LineStateChangesTest, ALoopbackLineCountsEachChange) {
  struct Case {
    const char* what;
    std::function<void(pc::LoopbackLine&)> act;
  };
  const Case cases[] = {
      {"carrier drops", [](pc::LoopbackLine& l) { l.setCarrier(false); }},
      {"CTS drops", [](pc::LoopbackLine& l) { l.setCts(false); }},
      {"DSR drops", [](pc::LoopbackLine& l) { l.setDsr(false); }},
      {"it rings", [](pc::LoopbackLine& l) { l.setRing(true); }},
      {"the peer holds no more", [](pc::LoopbackLine& l) { l.setOutputLimit(0); }},
      {"the peer sends", [](pc::LoopbackLine& l) { l.peerSends("ab"); }},
      {"a write fills the peer",
       [](pc::LoopbackLine& l) {
         l.setOutputLimit(1);
         const uint8_t byte = 'x';
         l.write(&byte, 1);
       }},
      {"scripted bytes come due",
       [](pc::LoopbackLine& l) {
         l.peerSendsAt(10, "late");
         scriptNow = 10;
         l.flush();
       }},
      {"a scripted carrier drop comes due",
       [](pc::LoopbackLine& l) {
         l.dropCarrierAt(20);
         scriptNow = 20;
         l.flush();
       }},
  };
  for (const Case& c : cases) {
    pc::LoopbackLine line;
    scriptNow = 0;
    line.setLocalTimeSource(scriptClock);
    ASSERT_TRUE(line.countsStateChanges());
    expectCounted(line, c.what, [&] { c.act(line); });
  }

  pc::LoopbackLine line;
  line.peerSends("abc");
  expectCounted(line, "a read", [&] {
    uint8_t buffer[2];
    line.read(buffer, sizeof buffer);
  });
  expectCounted(line, "the input is discarded", [&] { line.discardInput(); });
  line.setOutputLimit(1);
  const uint8_t byte = 'y';
  line.write(&byte, 1);
  expectCounted(line, "the peer takes what was sent", [&] { line.takeSent(); });
}

// A line over a socketpair, the test playing the peer on the other end.
using FdLineStateChangesTest = support::SocketPairLineTest;

TEST_F(FdLineStateChangesTest, CountsInputAndItsEnd) {
  ASSERT_TRUE(line_->countsStateChanges());
  ASSERT_EQ(write(peer_, "hello", 5), 5);
  expectCounted(*line_, "input taken from the host", [&] { ASSERT_TRUE(line_->readable()); });
  expectCounted(*line_, "a read", [&] {
    uint8_t buffer[2];
    ASSERT_EQ(line_->read(buffer, sizeof buffer), 2u);
  });
  expectCounted(*line_, "the input is discarded", [&] { line_->discardInput(); });
  close(peer_);
  peer_ = -1;
  expectCounted(*line_, "the peer hangs up", [&] { EXPECT_FALSE(line_->readable()); });
  EXPECT_FALSE(line_->carrier());
}

TEST_F(FdLineStateChangesTest, CountsTheOutputFillingAndEmptying) {
  // The peer reads nothing: the host's buffer fills, then the line's own.
  const std::vector<uint8_t> chunk(4096, 'o');
  expectCounted(*line_, "the output fills", [&] {
    for (int i = 0; i < 1000 && line_->clearToSend(); ++i) line_->write(chunk.data(), chunk.size());
  });
  expectCounted(*line_, "the peer takes it", [&] {
    std::vector<uint8_t> buffer(1 << 16);
    while (line_->pendingOutput() > 0) {
      ASSERT_GT(read(peer_, buffer.data(), buffer.size()), 0);
      line_->flush();
    }
  });
  EXPECT_TRUE(line_->clearToSend());
}

TEST_F(FdLineStateChangesTest, CountsTheHangUp) {
  line_->setDtr(true);
  expectCounted(*line_, "DTR drops", [&] { line_->setDtr(false); });
  EXPECT_FALSE(line_->carrier());
}

}  // namespace
