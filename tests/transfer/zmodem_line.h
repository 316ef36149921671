// Test support for the ZMODEM frame layer: a ZMODEM record on a UART port
// whose loopback line the test plays the receiver on.
#pragma once

#include <string>
#include <string_view>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_sender.h"
#include "uart_machine.h"

namespace transfer_test {

class ZmodemLineTest : public support::UartMachineTest {
 protected:
  void SetUp() override {
    attach(0);
    start();
    port = open();
    transfer::initZmodem(zm, port);
    ASSERT_NE(zm, nullptr);
  }
  void TearDown() override {
    transfer::doneZmodem(zm);
    UartMachineTest::TearDown();
  }

  // What the port has sent, once all of it is on the line.
  std::string sent() {
    EXPECT_TRUE(support::pumpUntil([&] { return port->outCount == 0 && comm::transmitterEmpty(port); }));
    return line().takeSent();
  }
  // The receiver sends; returns once it is all in the port's input ring.
  void receive(std::string_view bytes) {
    line().peerSends(bytes);
    EXPECT_TRUE(support::pumpUntil([&] { return line().unread() == 0; }));
    support::pump();
  }
  // One call of the reader; what it found.
  transfer::HeaderRead readOnce() { return transfer::readHeader(*zm); }

  comm::PortRecord* port = nullptr;
  transfer::ZmodemRecord* zm = nullptr;
};

}  // namespace transfer_test
