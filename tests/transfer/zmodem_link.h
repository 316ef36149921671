// Test support: the sender on a real line to a real receiver. A machine
// with the host clock whose COM1 is one end of a socket pair, driven by
// the UART layer as the kit sets up the caller's port; the receiver (rz,
// or a relay in front of it) runs as a child on the other end.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "comm/uart/port_resources.h"
#include "comm/uart/uart_chip.h"
#include "comm/uart/uart_layer.h"
#include "patience.h"
#include "pc/lines/make_line.h"
#include "pc/machine.h"
#include "process.h"
#include "transfer/zmodem_sender.h"

namespace transfer_test {

class ZmodemLink {
 public:
  // The kit's port set-up for a call: rings of 5000, RTS/CTS flow, FIFO.
  static constexpr uint16_t kRingSize = 5000;
  static constexpr uint16_t kFlowStopAt = 4000, kFlowResumeAt = 500, kFlowOptions = 0x0A;
  static constexpr uint8_t kFifoTrigger = 8;

  // The sender's files are in sendDir (DOS's current directory).
  explicit ZmodemLink(const std::string& sendDir) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    nearEnd_ = ends[0];
    farEnd_ = ends[1];
    std::string error;
    std::shared_ptr<pc::Line> line = pc::makeLine("fd:" + std::to_string(ends[0]), error);
    if (line == nullptr) return;
    if (chdir(sendDir.c_str()) != 0) return;
    pc::MachineConfig config;
    config.console = pc::MachineConfig::ConsoleKind::headless;
    config.comLines[0] = line;
    pc::resetMachine(config);
    comm::initPortRegistry();
    comm::initUartLayer();
    uint16_t base = comm::portBaseAddress(0);
    comm::detectUartType(base, false);
    comm::setFifo(base, true, kFifoTrigger);
    if (!comm::deviceLayer().openPort(port, 0, kRingSize, kRingSize)) return;
    comm::setDtr(port, true);
    comm::setRts(port, true);
    comm::enableHardwareFlow(port, kFlowStopAt, kFlowResumeAt, kFlowOptions);
  }
  ~ZmodemLink() { hangUp(); }
  ZmodemLink(const ZmodemLink&) = delete;
  ZmodemLink& operator=(const ZmodemLink&) = delete;

  bool ready() const { return port != nullptr && farEnd_ >= 0; }

  // Starts the receiver with the far end as its standard input and output.
  void startReceiver(const std::string& program, const std::vector<std::string>& args,
                     const std::string& directory) {
    receiver_ = std::make_unique<support::BackgroundProcess>(
        program, args, directory, std::vector<std::string>{}, std::vector<int>{}, farEnd_, farEnd_);
    close(farEnd_);
    farEnd_ = -1;
  }

  // One batch of the files the mask selects; the outcome. configure may
  // change the record before the batch.
  template <typename Configure>
  uint16_t send(const std::string& mask, Configure configure) {
    transfer::ZmodemHandle zm = nullptr;
    transfer::initZmodem(zm, port);
    if (zm == nullptr) return comm::getCommStatus();
    transfer::setFileMask(zm->protocol, mask);
    configure(*zm);
    transfer::zmodemSend(zm);
    uint16_t outcome = comm::getCommStatus();
    transfer::doneZmodem(zm);
    // What is still queued (the closing "OO") goes out before the call ends.
    support::waitUntil([&] {
      pc::idle();
      return comm::outputCount(port) == 0 && comm::transmitterEmpty(port);
    });
    return outcome;
  }
  uint16_t send(const std::string& mask) {
    return send(mask, [](transfer::ZmodemRecord&) {});
  }

  // Ends the call (the receiver sees its line close) and waits for the
  // receiver; its exit code, -1 when it had to be killed.
  int receiverExit() {
    hangUp();
    return receiver_ ? receiver_->wait() : -1;
  }
  double receiverCpuSeconds() const { return receiver_ ? receiver_->cpuSeconds() : 0; }

  comm::PortRecord* port = nullptr;

 private:
  void hangUp() {
    if (port != nullptr) comm::deviceLayer().closePort(port);
    pc::MachineConfig idle;
    idle.console = pc::MachineConfig::ConsoleKind::headless;
    pc::resetMachine(idle);
    // The line leaves an inherited descriptor open: the call ends here.
    for (int* end : {&nearEnd_, &farEnd_}) {
      if (*end >= 0) close(*end);
      *end = -1;
    }
  }

  int nearEnd_ = -1;
  int farEnd_ = -1;
  std::unique_ptr<support::BackgroundProcess> receiver_;
};

}  // namespace transfer_test
