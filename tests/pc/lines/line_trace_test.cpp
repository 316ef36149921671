// The lines' part of the call's trace: each host read and write of the
// caller's bytes, the direction first, telnet's negotiation named on a
// telnet line and shown as bytes on a raw one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "machine_harness.h"
#include "patience.h"
#include "pc/host/trace.h"
#include "pc/lines/socket.h"
#include "pc/lines/telnet.h"

namespace {

class LineTraceTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  int peer = -1;
  void TearDown() override {
    pc::trace::stop();
    if (peer >= 0) close(peer);
  }

  // The line's trace of: the line made (a telnet line negotiates), the
  // peer's bytes read, the line's answer written, the peer gone.
  std::string traceOf(bool telnet, const std::string& fromPeer) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    peer = ends[1];
    EXPECT_TRUE(pc::trace::start({dir.file("line.trace"), pc::trace::topicBit(pc::trace::Topic::line)}));
    std::unique_ptr<pc::SocketLine> line =
        telnet ? pc::makeTelnetLine(ends[0], true) : pc::makeSocketLine(ends[0], true);
    EXPECT_EQ(write(peer, fromPeer.data(), fromPeer.size()), static_cast<ssize_t>(fromPeer.size()));
    uint8_t buffer[64];
    std::size_t got = 0;
    support::waitUntil([&] { return (got += line->read(buffer + got, sizeof buffer - got)) >= 2; });
    line->write(reinterpret_cast<const uint8_t*>("\x1b[2JOK\r\n"), 8);
    line->flush();
    // Taken before the peer goes, so that it leaves cleanly (no reset).
    char sink[256];
    while (recv(peer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    close(peer);
    peer = -1;
    support::waitUntil([&] {
      line->readable();
      return !line->carrier();
    });
    line.reset();
    pc::trace::stop();
    return dir.read("line.trace");
  }
};

TEST_F(LineTraceTest, ATelnetLinesNegotiationIsNamed) {
  const std::string trace = traceOf(true, "\xff\xfd\x01hi");
  EXPECT_NE(
      trace.find("line     -> 15 bytes <IAC WILL ECHO> <IAC WILL SGA> <IAC WILL BINARY> <IAC DO BINARY>"),
      std::string::npos)
      << trace;
  EXPECT_NE(trace.find("line     <- 5 bytes <IAC DO ECHO> \"hi\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("line     -> 8 bytes <ESC>[2J (erase screen) \"OK\" <CR><LF>"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("line     <- end of input: the caller's end has closed"), std::string::npos) << trace;
}

TEST_F(LineTraceTest, OnARawLineTheSameBytesAreBytes) {
  const std::string trace = traceOf(false, "\xff\xfd\x01hi");
  EXPECT_EQ(trace.find("IAC"), std::string::npos) << trace;
  EXPECT_NE(trace.find("line     <- 5 bytes <xFF><xFD><SOH> \"hi\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("line     -> 8 bytes <ESC>[2J (erase screen) \"OK\" <CR><LF>"), std::string::npos)
      << trace;
}

}  // namespace
