// A line's discard of received input: what has reached the host by then
// goes, whether the line holds it already or the host still does, and what
// the peer sends afterwards is read as usual.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "line_peer.h"
#include "pc/lines/socket.h"
#include "pc/lines/telnet.h"

namespace {

using linetest::readFromLine;
using linetest::sendFromPeer;

TEST(DiscardInputTest, WhatArrivedBeforeGoesAndWhatComesAfterStays) {
  for (bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "telnet" : "raw");
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    std::unique_ptr<pc::SocketLine> line =
        telnet ? pc::makeTelnetLine(ends[0], true) : pc::makeSocketLine(ends[0], true);
    const int peer = ends[1];
    // One byte read leaves the rest in the line; more wait in the host.
    sendFromPeer(peer, "typed");
    ASSERT_EQ(readFromLine(*line, 1), "t");
    sendFromPeer(peer, " during the shell");
    line->discardInput();
    EXPECT_EQ(line->bufferedInput(), 0u);
    sendFromPeer(peer, "after");
    EXPECT_EQ(readFromLine(*line, 5), "after");
    line.reset();
    close(peer);
  }
}

}  // namespace
