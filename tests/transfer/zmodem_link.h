// Test and benchmark support: the sender on a real line to a real
// receiver. A machine with the host clock whose COM1 is one end of a socket
// pair, driven by the UART layer as the kit sets up the caller's port; the
// receiver (rz, or a relay in front of it) runs as a child on the other end.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_status.h"
#include "comm/fossil/fossil_layer.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "comm/uart/port_resources.h"
#include "comm/uart/uart_chip.h"
#include "comm/uart/uart_layer.h"
#include "pc/board/power_on.h"
#include "pc/io/io.h"
#include "pc/lines/make_line.h"
#include "transfer/zmodem_receiver.h"
#include "transfer/zmodem_sender.h"

namespace transfer_test {

// Longer than anything here takes on a loaded machine: only a broken
// program or peer reaches it.
inline constexpr std::chrono::seconds kLinkPatience{60};

// A program run with fd as its standard input and output.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
        int fd) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(directory.c_str()) != 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ~Child() {
    if (pid_ > 0 && exitCode_ == kRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit code (128 + the signal when killed), or -1 when it did not end
  // within patience and was killed.
  int wait(std::chrono::seconds patience = kLinkPatience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (exitCode_ == kRunning) {
      int status = 0;
      pid_t got = wait4(pid_, &status, WNOHANG, &usage_);
      if (got == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        wait4(pid_, &status, 0, &usage_);
        exitCode_ = -1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return exitCode_;
  }
  // CPU time it used, once it has ended.
  double cpuSeconds() const {
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage_.ru_utime) + seconds(usage_.ru_stime);
  }

 private:
  static constexpr int kRunning = -2;
  pid_t pid_ = -1;
  int exitCode_ = kRunning;
  rusage usage_{};
};

class ZmodemLink {
 public:
  // The kit's port set-up for a call: rings of 5000, RTS/CTS flow, FIFO.
  static constexpr uint16_t kRingSize = 5000;
  static constexpr uint16_t kFlowStopAt = 4000, kFlowResumeAt = 500, kFlowOptions = 0x0A;
  static constexpr uint8_t kFifoTrigger = 8;

  // How the kit drives the port: the UART layer on the machine's UART
  // model, or the FOSSIL layer on its resident driver.
  enum class Driver { uart, fossil };
  // The kit's options for a port on the FOSSIL driver.
  static constexpr uint16_t kFossilOptions =
      comm::option::kFossilWaitingSend | comm::option::kFossilOneByteEmpty;

  // The sender's files are in sendDir (DOS's current directory); portItems
  // are COM1's port items ("txburst"), as TESSEL_COM1 would give them.
  explicit ZmodemLink(const std::string& sendDir, Driver driver = Driver::uart,
                      const std::string& portItems = "") {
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
    config.comPorts[0] = portItems;
    config.fossil = driver == Driver::fossil;
    pc::resetMachine(config);
    comm::initPortRegistry();
    if (driver == Driver::uart) {
      comm::initUartLayer();
      uint16_t base = comm::portBaseAddress(0);
      comm::detectUartType(base, false);
      comm::setFifo(base, true, kFifoTrigger);
    } else {
      comm::initFossilLayer();
    }
    if (!comm::deviceLayer().openPort(port, 0, kRingSize, kRingSize)) return;
    if (driver == Driver::fossil) comm::setOptions(port, kFossilOptions);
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
    receiver_ = std::make_unique<Child>(program, args, directory, farEnd_);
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
    auto deadline = std::chrono::steady_clock::now() + kLinkPatience;
    while ((comm::outputCount(port) != 0 || !comm::transmitterEmpty(port)) &&
           std::chrono::steady_clock::now() < deadline)
      pc::idle();
    return outcome;
  }
  uint16_t send(const std::string& mask) {
    return send(mask, [](transfer::ZmodemRecord&) {});
  }

  // One batch from the far end's sender into DOS's current directory (the
  // link's folder) within limits; the outcome and the files offered.
  // configure may change the record before the batch.
  template <typename Configure>
  uint16_t receive(const transfer::ReceiveLimits& limits, std::vector<transfer::OfferedFile>& files,
                   Configure configure) {
    transfer::ReceiverHandle receiver = nullptr;
    transfer::initZmodemReceiver(receiver, port);
    if (receiver == nullptr) return comm::getCommStatus();
    transfer::setReceiveTarget(receiver, "", limits);
    configure(*receiver);
    transfer::zmodemReceive(receiver);
    const uint16_t outcome = comm::getCommStatus();
    files = receiver->files;
    receiveErrors = transfer::getTotalErrors(receiver->zm.protocol);
    transfer::doneZmodemReceiver(receiver);
    return outcome;
  }

  // Ends the call (the receiver sees its line close) and waits for the
  // receiver; its exit code, -1 when it had to be killed.
  int receiverExit(std::chrono::seconds patience = kLinkPatience) {
    hangUp();
    return receiver_ ? receiver_->wait(patience) : -1;
  }
  double receiverCpuSeconds() const { return receiver_ ? receiver_->cpuSeconds() : 0; }

  comm::PortRecord* port = nullptr;
  // The errors the last batch received met: bad frames, waits run out.
  uint16_t receiveErrors = 0;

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
  std::unique_ptr<Child> receiver_;
};

}  // namespace transfer_test
