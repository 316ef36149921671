// Test support: a descriptor line over one end of a socketpair, the test
// playing the caller on the other end.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "pc/lines/make_line.h"

namespace support {

// The line over a new socketpair's first end; peer is the other. Null, with
// error saying why, when either cannot be made.
inline std::shared_ptr<pc::Line> socketPairLine(int& peer, std::string& error) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    error = "socketpair failed";
    return nullptr;
  }
  peer = ends[1];
  return pc::makeLine("fd:" + std::to_string(ends[0]), error);
}

// A fixture with such a line; a test hangs up by closing peer_ and setting
// it to -1.
class SocketPairLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    line_ = socketPairLine(peer_, error);
    ASSERT_NE(line_, nullptr) << error;
  }
  void TearDown() override {
    line_.reset();
    if (peer_ >= 0) close(peer_);
  }

  int peer_ = -1;
  std::shared_ptr<pc::Line> line_;
};

}  // namespace support
