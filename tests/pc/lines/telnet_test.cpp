// The telnet layer over a socket line: the test plays a telnet peer on the
// other end of a socket pair.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "line_peer.h"
#include "pc/lines/telnet.h"
#include "pc/lines/fd.h"
#include "pc/lines/socket.h"

namespace {

using linetest::readAtPeer;
using linetest::takeFromLine;
using linetest::sendFromPeer;
using linetest::sendThroughLine;
using linetest::takeAtPeer;

constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0';
constexpr char BINARY = 0, ECHO_ = 1, SGA = 3;

std::string command(char verb, char option) { return {IAC, verb, option}; }
std::string bytes(const char* text, std::size_t size) { return std::string(text, size); }

class TelnetLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // Small socket buffers let a test fill the line's output quickly.
    int small = 4096;
    setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    peer = ends[1];
    line = pc::makeTelnetLine(ends[0], true);
    ASSERT_EQ(readAtPeer(peer, offers().size()), offers());
  }
  void TearDown() override {
    line.reset();
    close(peer);
  }
  static std::string offers() {
    return command(WILL, ECHO_) + command(WILL, SGA) + command(WILL, BINARY) + command(DO, BINARY) + command(DO, SGA);
  }
  // The peer agrees to binary transmission both ways.
  void goBinary() {
    sendFromPeer(peer, command(DO, BINARY) + command(WILL, BINARY));
    EXPECT_EQ(takeFromLine(*line), "");
  }
  // What the line sends for bytes written to it.
  std::string sentFor(const std::string& data) {
    sendThroughLine(*line, data);
    return takeAtPeer(peer);
  }

  int peer = -1;
  std::unique_ptr<pc::Line> line;
};

TEST_F(TelnetLineTest, DataByte255TravelsDoubled) {
  sendFromPeer(peer, bytes("a\xff\xff" "b", 4));
  EXPECT_EQ(takeFromLine(*line), "a\xff" "b");
  EXPECT_EQ(sentFor("x\xff" "y"), "x\xff\xff" "y");
}

TEST_F(TelnetLineTest, CrNulIsABareCrOnlyOutsideBinaryMode) {
  EXPECT_EQ(sentFor("a\rb\r\nc\r"), bytes("a\r\0b\r\nc\r", 8));
  // The byte after a CR decides, also in the next write.
  EXPECT_EQ(sentFor("d"), bytes("\0d", 2));
  EXPECT_EQ(sentFor("e\r"), "e\r");
  EXPECT_EQ(sentFor("\n"), "\n");

  sendFromPeer(peer, bytes("one\r\0two\r\nthree\r", 16));
  EXPECT_EQ(takeFromLine(*line), "one\rtwo\r\nthree\r");
  sendFromPeer(peer, bytes("\0four", 5));
  EXPECT_EQ(takeFromLine(*line), "four");

  goBinary();
  EXPECT_EQ(sentFor("a\rb"), "a\rb");
  sendFromPeer(peer, bytes("x\r\0y", 4));
  EXPECT_EQ(takeFromLine(*line), bytes("x\r\0y", 4));
}

TEST_F(TelnetLineTest, OffersOfEveryOptionGetOneProperAnswerEach) {
  std::string offer;
  for (int option = 0; option < 256; ++option)
    offer += command(WILL, static_cast<char>(option)) + command(DO, static_cast<char>(option));
  std::string refusals;
  for (int option = 0; option < 256; ++option) {
    char o = static_cast<char>(option);
    // Our own offers (binary both ways, echo and go-ahead from us, go-ahead
    // from the peer) are answered by these; all else is refused.
    if (o != BINARY && o != SGA) refusals += command(DONT, o);
    if (o != BINARY && o != SGA && o != ECHO_) refusals += command(WONT, o);
  }
  for (int round = 0; round < 2; ++round) {
    sendFromPeer(peer, "<" + offer + ">");
    EXPECT_EQ(takeFromLine(*line), "<>");
    line->flush();
    EXPECT_EQ(takeAtPeer(peer), refusals) << "round " << round;
  }
  // Both sides are binary now: nothing more is said about it.
  EXPECT_EQ(sentFor("\r" "\xff"), "\r\xff\xff");
}

TEST_F(TelnetLineTest, MalformedCommandsNeverCostDataBytes) {
  const std::string pieces[] = {
      "a" + std::string(1, IAC),                    // a command cut by the end of a read
      std::string(1, IAC) + "b",                    // ... which was a doubled 255
      "c" + std::string{IAC, SB, 24},               // a subnegotiation cut short
      "\x01" "xterm" + std::string{IAC, SE} + "d",  // ... and its end
      std::string{IAC, SB, 31, 0, 80, IAC} + "!e",  // a subnegotiation ended by junk
      std::string{IAC, '\xf1', IAC, '\xf6'} + "f",  // NOP, are you there
      std::string{IAC, WILL},                       // negotiation cut before its option
      "\x2a" "g" + std::string{IAC, SB, 24, IAC, SE} + "h",
      // Subnegotiations of refused options, malformed inside.
      std::string{IAC, SB, 39, 0, 3, 'x', 1, IAC, SE} + "i",
      std::string{IAC, SB, 70, 2, 'v', IAC, SE} + "j",
      std::string{IAC, SB, 93, 'a', IAC, SE} + "k",
  };
  std::string received;
  for (const std::string& piece : pieces) {
    sendFromPeer(peer, piece);
    received += takeFromLine(*line);
  }
  EXPECT_EQ(received, "a\xff" "bcdefghijk");
  line->flush();
  // Only the refusal of option 42 is answered.
  EXPECT_EQ(takeAtPeer(peer), command(DONT, '\x2a'));
}

TEST_F(TelnetLineTest, FullOutputTakesOnlyWhatFitsEncoded) {
  std::string data(256 * 1024, '\xff');
  for (std::size_t i = 0; i < data.size(); i += 3) data[i] = '\r';
  std::size_t taken = 0;
  while (line->clearToSend())
    taken += line->write(reinterpret_cast<const uint8_t*>(data.data()) + taken, data.size() - taken);
  ASSERT_LT(taken, data.size());
  EXPECT_LE(line->pendingOutput(), pc::FdLine::kOutputCapacity);

  // Decode what the peer receives and compare it with what the line took.
  std::string raw;
  while (line->pendingOutput() > 0) {
    ASSERT_TRUE(linetest::waitOnPeer(peer, POLLIN));
    raw += takeAtPeer(peer);
    line->flush();
  }
  raw += takeAtPeer(peer);
  std::string decoded;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    decoded += raw[i];
    if ((raw[i] == IAC || raw[i] == '\r') && i + 1 < raw.size()) {
      EXPECT_EQ(raw[i + 1], raw[i] == IAC ? IAC : '\0') << "at " << i;
      ++i;
    }
  }
  EXPECT_EQ(decoded.size(), taken);
  EXPECT_TRUE(decoded == data.substr(0, taken));
}

TEST_F(TelnetLineTest, AnswersQueueBehindFullOutputAndHoldInputBack) {
  const std::string data(256 * 1024, 'z');
  std::size_t taken = 0;
  while (line->clearToSend())
    taken += line->write(reinterpret_cast<const uint8_t*>(data.data()) + taken, data.size() - taken);
  ASSERT_LT(taken, data.size());

  // Input still comes in while only data fill the output...
  sendFromPeer(peer, command(WILL, '\x2a') + "x");
  EXPECT_EQ(takeFromLine(*line), "x");
  // ... but not once answers have run past it.
  EXPECT_GT(line->pendingOutput(), pc::FdLine::kOutputCapacity);
  sendFromPeer(peer, "y");
  EXPECT_FALSE(line->readable());
  EXPECT_EQ(line->pollEvents(), POLLOUT);

  std::string raw;
  while (line->pendingOutput() > 0) {
    ASSERT_TRUE(linetest::waitOnPeer(peer, POLLIN));
    raw += takeAtPeer(peer);
    line->flush();
  }
  raw += takeAtPeer(peer);
  EXPECT_TRUE(raw == data.substr(0, taken) + command(DONT, '\x2a'));
  EXPECT_EQ(takeFromLine(*line), "y");
}

TEST_F(TelnetLineTest, BreakIsSentAsTheTelnetCommand) {
  line->sendBreak();
  line->flush();
  EXPECT_EQ(takeAtPeer(peer), std::string({IAC, '\xf3'}));
}

}  // namespace

TEST_F(TelnetLineTest, AnOverlongSubnegotiationStaysOneToItsEndAcrossReads) {
  // Longer than any buffer, with escaped 255s in it, and a piece of it
  // ending at an IAC whose meaning the next piece gives.
  std::string body;
  for (int i = 0; i < 5000; ++i) body += bytes("abc\xff\xff", 5);
  sendFromPeer(peer, std::string{IAC, SB, '\x18'} + body + IAC);
  EXPECT_EQ(takeFromLine(*line), "");
  sendFromPeer(peer, std::string{IAC} + "xyz\r" + IAC);
  EXPECT_EQ(takeFromLine(*line), "");
  sendFromPeer(peer, std::string{SE} + "keys" + IAC + IAC);
  EXPECT_EQ(takeFromLine(*line), "keys\xff");
}
