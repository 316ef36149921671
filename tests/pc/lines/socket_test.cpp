// Socket lines: an inherited socket (fd:N), TCP both ways, and the rules
// every descriptor line shares (back-pressure, carrier, hang-up).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "line_peer.h"
#include "patience.h"
#include "pc/host/termination.h"
#include "pc/lines/loopback.h"
#include "pc/lines/make_line.h"
#include "pc/lines/fd.h"

namespace {

using linetest::peerSeesEnd;
using linetest::readAtPeer;
using linetest::readFromLine;
using linetest::sendFromPeer;
using linetest::sendThroughLine;

// The i / 251 term adds one more every 251 bytes, so the run does not repeat with the 256-byte
// period of i * 7 alone: bytes[0] is 0, but bytes[256] is (1792 + 1) & 0xFF = 1. A lost, doubled
// or misplaced block therefore shows up when the strings are compared.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// A socket pair: the line gets one end as an inherited descriptor, the test
// plays the peer on the other.
class InheritedSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    std::string error;
    line = pc::makeLine("fd:" + std::to_string(lineEnd()), error);
    ASSERT_NE(line, nullptr) << error;
  }
  // The line goes first, while its descriptor is still valid. Ending it leaves an inherited
  // descriptor open, so the test closes that itself, unless a DTR drop has already made the line
  // close it.
  void TearDown() override {
    line.reset();
    if (lineEndOpen()) close(lineEnd());
    if (peer >= 0) close(peer);
  }
  int lineEnd() const { return ends_[0]; }
  // F_GETFD fails on a number that is not open and changes nothing on one that is.
  bool lineEndOpen() const { return fcntl(lineEnd(), F_GETFD) >= 0; }
  // The -1 keeps TearDown from closing the same number a second time.
  void closePeer() {
    close(peer);
    peer = -1;
  }

  int ends_[2] = {-1, -1};
  // An alias, not a copy: socketpair() filling ends_ sets peer as well, and the -1 from
  // closePeer() lands in the array.
  int& peer = ends_[1];
  std::unique_ptr<pc::Line> line;
};

TEST_F(InheritedSocketTest, CarriesBytesBothWaysAndSaysWhatToWaitFor) {
  EXPECT_TRUE(line->carrier());
  EXPECT_TRUE(line->clearToSend());
  EXPECT_FALSE(line->readable());
  EXPECT_EQ(line->pollFd(), lineEnd());
  EXPECT_EQ(line->pollEvents(), POLLIN);

  sendFromPeer(peer, "hello");
  EXPECT_EQ(readFromLine(*line, 5), "hello");

  const std::string reply = "world";
  // A write only queues: it reports all five bytes as taken although none has reached the host
  // yet.
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()), reply.size());
  // Output waits in the line until the machine flushes it.
  EXPECT_EQ(line->pendingOutput(), reply.size());
  // POLLOUT is asked for only while output is pending; asked for all the time, it would wake the
  // poll at once whenever the socket has room.
  EXPECT_EQ(line->pollEvents(), POLLIN | POLLOUT);
  line->flush();
  EXPECT_EQ(line->pendingOutput(), 0u);
  EXPECT_EQ(readAtPeer(peer, 5), "world");
}

TEST_F(InheritedSocketTest, ReadsFromTheHostOnlyWhatItsBufferHolds) {
  // Must be larger than kInputCapacity, so that one fill of the line's buffer leaves something
  // behind in the socket.
  const std::string sent = pattern(48 * 1024);
  sendFromPeer(peer, sent);
  uint8_t byte;
  // Asking for a single byte makes the line fill its whole buffer from the host. FIONREAD then
  // counts what is left in the socket, which must be the total less exactly one buffer.
  ASSERT_EQ(line->read(&byte, 1), 1u);
  int waiting = 0;
  ASSERT_EQ(ioctl(lineEnd(), FIONREAD, &waiting), 0);
  EXPECT_EQ(static_cast<std::size_t>(waiting), sent.size() - pc::FdLine::kInputCapacity);
  // Nothing to wait for while read bytes are still in the line.
  EXPECT_EQ(line->pollEvents(), 0);
  // The byte already taken goes in front, so the comparison covers the order across the refills
  // too.
  EXPECT_EQ(std::string(1, static_cast<char>(byte)) + readFromLine(*line, sent.size() - 1), sent);
}

TEST_F(InheritedSocketTest, CarrierDropsOnlyAfterTheBytesSentBeforeTheClose) {
  sendFromPeer(peer, "last words");
  closePeer();
  // The close alone changes nothing here: the line learns of it only by reading up to the end of
  // the stream, and the ten bytes come before that end.
  EXPECT_TRUE(line->carrier());
  EXPECT_EQ(readFromLine(*line, 100), "last words");
  EXPECT_FALSE(line->readable());
  EXPECT_FALSE(line->carrier());
  // poll() ignores an entry with a negative descriptor, so a dead line can stay in the poll set
  // without waking it.
  EXPECT_EQ(line->pollFd(), -1);
}

TEST_F(InheritedSocketTest, PeerThatStopsReadingHoldsOutputBackWithoutLoss) {
  // Small host buffers make the socket fill long before the 1 MiB is through, so the rest has to
  // back up into the line.
  int small = 4096;
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setsockopt(lineEnd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::string sent = pattern(1024 * 1024);
  std::size_t taken = 0;
  // The loop ends either with everything taken or with the line refusing more; the assertion after
  // it makes sure it was the second.
  while (taken < sent.size() && line->clearToSend())
    taken += line->write(reinterpret_cast<const uint8_t*>(sent.data()) + taken, sent.size() - taken);
  ASSERT_LT(taken, sent.size());
  EXPECT_FALSE(line->clearToSend());
  EXPECT_EQ(line->pendingOutput(), pc::FdLine::kOutputCapacity);
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>(sent.data()) + taken, 1), 0u);

  // The peer reads everything; the line takes the rest as it gets room.
  std::string received;
  // Each turn empties the peer, flushes the line into the room that made, refills the line and
  // flushes again. Without the second flush the new bytes could sit in the line while the peer
  // waits for them. The wait is skipped once everything has arrived, since no further input would
  // ever end it.
  while (received.size() < sent.size()) {
    received += linetest::takeAtPeer(peer);
    line->flush();
    taken += line->write(reinterpret_cast<const uint8_t*>(sent.data()) + taken, sent.size() - taken);
    line->flush();
    if (received.size() < sent.size()) {
      ASSERT_TRUE(linetest::waitOnPeer(peer, POLLIN));
    }
  }
  // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of bytes.
  EXPECT_TRUE(received == sent);
  EXPECT_TRUE(line->clearToSend());
}

TEST_F(InheritedSocketTest, DroppingDtrHangsUpAfterTheQueuedOutput) {
  // The host keeps its own copy of the connection, which ends all the same.
  int hostCopy = dup(lineEnd());
  // Raised first, so that the later setDtr(false) is a real drop from on to off.
  line->setDtr(true);
  EXPECT_TRUE(line->carrier());
  sendThroughLine(*line, "still here");
  EXPECT_EQ(readAtPeer(peer, 10), "still here");

  const std::string goodbye = "goodbye";
  // Not flushed on purpose: the DTR drop itself has to send what is still queued before it ends
  // the connection.
  line->write(reinterpret_cast<const uint8_t*>(goodbye.data()), goodbye.size());
  line->setDtr(false);
  EXPECT_FALSE(line->carrier());
  EXPECT_FALSE(line->readable());
  EXPECT_EQ(readAtPeer(peer, goodbye.size()), goodbye);
  // With hostCopy still open, closing the line's descriptor alone would not end the stream for the
  // peer. Seeing the end proves that the connection itself was shut down.
  EXPECT_TRUE(peerSeesEnd(peer));
  EXPECT_FALSE(lineEndOpen());
  close(hostCopy);
  // Bytes for a line that is gone are dropped, never held.
  EXPECT_TRUE(line->clearToSend());
  EXPECT_EQ(line->write(reinterpret_cast<const uint8_t*>(goodbye.data()), goodbye.size()), goodbye.size());
}

TEST_F(InheritedSocketTest, EndingWithoutHangUpLeavesTheDescriptorToTheHost) {
  // O_NONBLOCK belongs to the open file description, which every duplicate of the descriptor
  // shares. If the line left it set, the host would find its own reads no longer blocking.
  int flags = fcntl(lineEnd(), F_GETFL);
  ASSERT_NE(flags & O_NONBLOCK, 0) << "the line works without blocking";
  line->setDtr(true);
  const std::string tail = "see you";
  line->write(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
  // The line ends with DTR still up and its output unflushed. It must send the tail, restore
  // blocking mode and leave the descriptor open, where a DTR drop would have closed it.
  line.reset();
  ASSERT_TRUE(lineEndOpen());
  EXPECT_EQ(fcntl(lineEnd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(readAtPeer(peer, tail.size()), tail);
  // The host goes on with its connection.
  sendFromPeer(peer, "x");
  char byte = 0;
  EXPECT_EQ(::read(lineEnd(), &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
}

TEST_F(InheritedSocketTest, PeerGoneWhileSendingDropsCarrierQuietly) {
  closePeer();
  // Writing to a stream socket whose peer is gone raises SIGPIPE by default, which would end the
  // whole test program; the line must take it as a lost carrier instead.
  sendThroughLine(*line, "anyone there?");
  EXPECT_FALSE(line->carrier());
  // Output that can no longer be delivered is discarded, so a sender is not held back by it for
  // ever.
  EXPECT_EQ(line->pendingOutput(), 0u);
  EXPECT_TRUE(line->clearToSend());
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// A TCP socket listening on a free loopback port; port receives the number.
int listenAnywhere(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  // Binding to port 0 lets the system pick a free port; getsockname() then overwrites address with
  // the one chosen.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    ADD_FAILURE() << "no listening socket";
  port = ntohs(address.sin_port);
  return fd;
}

// A loopback port nobody listens on (when this returns).
int freePort() {
  int port = 0;
  close(listenAnywhere(port));
  return port;
}

bool connectTo(int fd, int port) {
  sockaddr_in address = loopback(port);
  return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Calls the port until the line listens; -1 when it never did.
int callPort(int port) {
  int fd = -1;
  // Every attempt uses a new socket, because the state of a socket after a failed connect() is
  // unspecified. The one that succeeds stays open and belongs to the caller.
  support::waitUntil([&] {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connectTo(fd, port)) return true;
    close(fd);
    fd = -1;
    return false;
  });
  return fd;
}

// Will echo, will suppress go-ahead, will and do binary, do suppress go-ahead.
const std::string kTelnetOffers("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x03", 15);

TEST(TcpLineTest, ListeningLineTakesItsCallerWhenAnswered) {
  for (bool raw : {true, false}) {
    int port = freePort();
    std::string error;
    auto line = pc::makeLine("tcp-listen:127.0.0.1:" + std::to_string(port) + (raw ? ",raw" : ""), error);
    ASSERT_NE(line, nullptr) << error;
    EXPECT_FALSE(line->answered());
    EXPECT_FALSE(line->carrier()) << "no caller yet";
    std::string callerSaw;
    // answer() blocks until somebody calls, so the caller needs a thread of its own. Only that
    // thread touches callerSaw until the join, after which the test may read it.
    std::thread caller([&] {
      int fd = callPort(port);
      if (fd < 0) return;
      if (!raw) callerSaw = readAtPeer(fd, kTelnetOffers.size());
      sendFromPeer(fd, "ping");
      callerSaw += readAtPeer(fd, 4);
      close(fd);
    });
    ASSERT_TRUE(line->answer(error, pc::waitForHost)) << error;
    EXPECT_TRUE(line->answered());
    EXPECT_EQ(readFromLine(*line, 4), "ping");
    sendThroughLine(*line, "pong");
    caller.join();
    EXPECT_EQ(callerSaw, (raw ? "" : kTelnetOffers) + "pong");
    // The caller has closed by now, but the line has to read the end of the stream before its
    // carrier drops.
    EXPECT_EQ(readFromLine(*line, 1), "");
    EXPECT_FALSE(line->carrier());
    // Once the caller is there the port listens no more.
    int other = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_FALSE(connectTo(other, port));
    close(other);
  }
}

TEST(TcpLineTest, ConnectingLineCallsOut) {
  for (bool telnet : {false, true}) {
    int port = 0;
    int listener = listenAnywhere(port);
    std::string error;
    auto line = pc::makeLine("tcp:127.0.0.1:" + std::to_string(port) + (telnet ? ",telnet" : ""), error);
    ASSERT_NE(line, nullptr) << error;
    // One thread is enough here: the kernel completes the connection from the listen backlog, so
    // makeLine() can return before accept() is called.
    int far = accept(listener, nullptr, nullptr);
    close(listener);
    sendThroughLine(*line, "dial");
    // In telnet mode the offers go out ahead of the data, so the far end reads 15 + 4 = 19 bytes
    // instead of 4.
    EXPECT_EQ(readAtPeer(far, (telnet ? kTelnetOffers.size() : 0) + 4), (telnet ? kTelnetOffers : "") + "dial");
    sendFromPeer(far, "tone");
    EXPECT_EQ(readFromLine(*line, 4), "tone");
    line->setDtr(true);
    line->setDtr(false);
    EXPECT_TRUE(peerSeesEnd(far));
    close(far);
  }
}

TEST(TcpLineTest, Ipv6HostStandsInBrackets) {
  int listener = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t size = sizeof address;
  // Without IPv6, socket() gives -1 or bind() fails; either way the test is skipped, not failed.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 1) != 0) {
    close(listener);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::string error;
  auto line = pc::makeLine("tcp:[::1]:" + std::to_string(ntohs(address.sin6_port)), error);
  ASSERT_NE(line, nullptr) << error;
  int far = accept(listener, nullptr, nullptr);
  close(listener);
  sendFromPeer(far, "6");
  EXPECT_EQ(readFromLine(*line, 1), "6");
  close(far);
}

TEST(TcpLineTest, RefusedCallOrBusyPortIsAnError) {
  std::string error;
  std::string lineSpec = "tcp:127.0.0.1:" + std::to_string(freePort());
  EXPECT_EQ(pc::makeLine(lineSpec, error), nullptr);
  // rfind() with position 0 matches only at the start, so this checks that the message begins with
  // the spec.
  EXPECT_EQ(error.rfind(lineSpec + ": cannot connect", 0), 0u) << error;

  int port = 0;
  // Stays open until the end of the test, so that the line's attempt to listen finds the port in
  // use.
  int busy = listenAnywhere(port);
  lineSpec = "tcp-listen:127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(pc::makeLine(lineSpec, error), nullptr);
  EXPECT_EQ(error.rfind(lineSpec + ": cannot listen", 0), 0u) << error;
  close(busy);
}

TEST(LineSpecTest, MalformedOrImpossibleSpecsSayWhy) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Duplicating and closing again yields a number known not to be open. pipeEnds[0], by contrast,
  // is open but is neither a socket nor a terminal.
  int closed = dup(pipeEnds[0]);
  close(closed);
  const std::string lineSpecs[] = {
      "",
      "modem",
      "tcp",
      "tcp:",
      "tcp:127.0.0.1",
      "tcp::23",
      "tcp:127.0.0.1:0",
      "tcp:127.0.0.1:65536",
      "tcp:127.0.0.1:23x",
      "tcp:127.0.0.1:23,raw",
      "tcp:[::1:23",
      "tcp-listen:127.0.0.1:x",
      "tcp-listen:2323,telnet",
      "tcp-listen:2323,raw,uart=16550",
      "fd:",
      "fd:x",
      "fd:-1",
      "fd:" + std::to_string(closed),
      "fd:" + std::to_string(pipeEnds[0]),
      "tty:",
      "tty:/nonexistent/ttyS0",
      "tty:/dev/null",
      "pty:",
      "stdio:",
      "loopback:1",
  };
  for (const std::string& lineSpec : lineSpecs) {
    std::string error;
    EXPECT_EQ(pc::makeLine(lineSpec, error), nullptr) << lineSpec;
    EXPECT_EQ(error.rfind(lineSpec + ": ", 0), 0u) << lineSpec << " -> " << error;
    // The 2 stands for the ": " after the spec, so some reason must follow it: for "tcp" the
    // message needs more than 5 characters.
    EXPECT_GT(error.size(), lineSpec.size() + 2) << lineSpec;
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(LineSpecTest, AnOptionGivenTwiceIsRefused) {
  // Each option is valid once for its kind of line, so only the repetition can be at fault. The
  // message also shows that the spec is refused before any call goes out.
  for (const char* lineSpec : {"tcp-listen:2323,raw,raw", "tcp:127.0.0.1:23,telnet,telnet"}) {
    std::string error;
    EXPECT_EQ(pc::makeLine(lineSpec, error), nullptr) << lineSpec;
    EXPECT_NE(error.find("is given twice"), std::string::npos) << error;
  }
}

TEST(LineSpecTest, LoopbackIsTheInMemoryLine) {
  std::string error;
  // The cast checks the concrete type; it also gives null, and so fails, if no line was made.
  auto line = pc::makeLine("loopback", error);
  EXPECT_NE(dynamic_cast<pc::LoopbackLine*>(line.get()), nullptr);
}

}  // namespace
