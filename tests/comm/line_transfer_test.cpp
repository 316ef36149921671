// A megabyte each way at once through the kit's serial path on real lines,
// on a TCP connection and on a pseudo-terminal, on a machine with the host
// clock, by either way the kit drives a port: the UART layer's interrupt
// service on the machine's UART model, or the FOSSIL layer on the
// machine's resident driver. The line is wrapped in one that records every
// change of CTS (as the UART or the driver reads it) and of RTS (as it sets
// it). Each side holds the other for certain, whatever the speed of either:
// the peer reads nothing until the kit's output is held by CTS, and the
// kit reads nothing until RTS has dropped (its input ring, or the driver's
// input buffer, filled).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "comm/comm_status.h"
#include "comm/fossil/fossil_layer.h"
#include "comm/port_ops.h"
#include "comm/port_record.h"
#include "comm/port_registry.h"
#include "comm/uart/port_resources.h"
#include "comm/uart/uart_chip.h"
#include "comm/uart/uart_layer.h"
#include "machine_harness.h"
#include "patience.h"
#include "pc/board/power_on.h"
#include "pc/io/io.h"
#include "pc/lines/line.h"
#include "pc/lines/make_line.h"
#include "tcp_port.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMegabyte = 1 << 20;
// Every wait gives up after this: a broken path fails the test, never hangs it.
using support::kPatience;
// Waits that cannot look at the clock (the line waiting for its caller)
// end the test program after this.
constexpr unsigned kLastResortSeconds = 120;
// The peer reads and writes this much at a time.
constexpr std::size_t kPeerChunk = 64 * 1024;
// The socket buffers at both ends on TCP, small so that the connection
// backs up within the megabyte (the host would otherwise grow them to hold it).
constexpr int kSocketBuffer = 16 * 1024;

// The door's port set-up. The FOSSIL driver keeps its own buffers and
// thresholds (3/4 and 1/4 of its input buffer) and takes none of these.
constexpr uint16_t kRingSize = 5000;
constexpr uint16_t kFlowStopAt = 4000;
constexpr uint16_t kFlowResumeAt = 500;
constexpr uint16_t kFlowOptions = 0x0A;  // RTS carries receive flow; send while CTS is up
constexpr uint8_t kFifoTrigger = 8;
// hardwareFlowState: 2 output held by CTS, 4 that and RTS holding the peer.
constexpr uint8_t kFlowOutputHeld = 2, kFlowBothHeld = 4;

std::string pseudoRandom(std::size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

::testing::AssertionResult sameBytes(const std::string& got, const std::string& sent) {
  if (got == sent) return ::testing::AssertionSuccess();
  auto [at, ignored] = std::mismatch(got.begin(), got.end(), sent.begin(), sent.end());
  return ::testing::AssertionFailure() << got.size() << " bytes arrived of " << sent.size()
                                       << " sent; the first difference is at offset " << (at - got.begin());
}

// A modem line's recorded levels, one character per change: '+' up, '-'
// down. Held, then released, as the first changes after the line came up.
::testing::AssertionResult heldThenReleased(const std::string& levels) {
  if (levels.size() >= 3 && levels.starts_with("+-+") && levels.back() == '+')
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the levels were \"" << levels << "\"";
}

void lastResort(int) {
  static constexpr char kMessage[] = "line transfer test: a wait without a clock never ended\n";
  (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(1);
}

// A one-way event between the threads: set once, seen at once by a thread
// that polls its descriptor.
class Latch {
 public:
  Latch() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Latch() { close(fd_); }
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void set() {
    if (set_.exchange(true)) return;
    uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }
  bool isSet() const { return set_; }
  // Readable once set.
  int fd() const { return fd_; }

 private:
  int fd_;
  std::atomic<bool> set_{false};
};

// The real line behind COM1, with every change of CTS and RTS recorded in
// the order the UART met it.
class RecordingLine : public pc::Line {
 public:
  explicit RecordingLine(std::unique_ptr<pc::Line> line) : line_(std::move(line)) {}

  const std::string& ctsLevels() const { return cts_; }
  const std::string& rtsLevels() const { return rts_; }

  std::size_t read(uint8_t* buffer, std::size_t max) override { return line_->read(buffer, max); }
  bool readable() override { return line_->readable(); }
  std::size_t bufferedInput() const override { return line_->bufferedInput(); }
  std::size_t write(const uint8_t* data, std::size_t count) override { return line_->write(data, count); }
  void flush() override { line_->flush(); }
  std::size_t pendingOutput() const override { return line_->pendingOutput(); }
  uint8_t modemLines() const override {
    const uint8_t lines = line_->modemLines();
    record(cts_, (lines & pc::modem_line::kCts) != 0);
    return lines;
  }
  void setDtr(bool on) override { line_->setDtr(on); }
  void setRts(bool on) override {
    record(rts_, on);
    line_->setRts(on);
  }
  void setLineSettings(uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits) override {
    line_->setLineSettings(baud, dataBits, parity, stopBits);
  }
  void sendBreak() override { line_->sendBreak(); }
  int pollFd() const override { return line_->pollFd(); }
  short pollEvents() const override { return line_->pollEvents(); }
  bool answered() const override { return line_->answered(); }
  bool answer(std::string& error, pc::CallerWait wait) override { return line_->answer(error, wait); }

 private:
  // The UART reads CTS at every service and sets RTS on changes only:
  // only what differs from the last level is a change.
  static void record(std::string& levels, bool up) {
    char level = up ? '+' : '-';
    if (levels.empty() || levels.back() != level) levels += level;
  }

  std::unique_ptr<pc::Line> line_;
  mutable std::string cts_, rts_;
};

enum class LineKind { tcp, pty };
// How the kit drives the port.
enum class Driver { uart, fossil };

// What the kit's side and the peer's thread share.
struct Call {
  Latch portOpen;                     // the peer starts then
  Latch outputHeld;                   // the kit holds its output for CTS: the peer starts reading then
  Latch kitDone;                      // the peer closes then (or gives up)
  std::atomic<bool> peerDone{false};  // the peer has sent and received all it expected
  std::atomic<bool> peerFailed{false};
  Clock::time_point deadline = Clock::now() + kPatience;
  // Written by the peer's thread, read after it has ended.
  std::string received;
  std::string failure;

  bool goOn() const { return !kitDone.isSet() && Clock::now() < deadline; }
  int millisLeft() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
  }
};

class LineTransferTest : public ::testing::TestWithParam<std::tuple<LineKind, Driver>> {
 protected:
  void SetUp() override {
    signal(SIGALRM, lastResort);
    alarm(kLastResortSeconds);
    // A peer still writing when the kit hangs up gets an error, not a signal.
    signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    call.kitDone.set();
    if (port != nullptr) comm::deviceLayer().closePort(port);
    pc::MachineConfig idle;
    idle.console = pc::MachineConfig::ConsoleKind::headless;
    pc::resetMachine(idle);  // drops the line: a peer blocked on it ends
    if (peer.joinable()) peer.join();
    signal(SIGPIPE, SIG_DFL);
    alarm(0);
  }

  static LineKind lineKind() { return std::get<LineKind>(GetParam()); }
  static Driver driver() { return std::get<Driver>(GetParam()); }

  std::string lineSpec() const {
    if (lineKind() == LineKind::tcp) return "tcp-listen:127.0.0.1:" + std::to_string(tcpPort) + ",raw";
    return "pty:" + dir.file("com1");
  }

  // The peer's end of the line once it is there: a TCP connection, or the
  // pseudo-terminal's slave once the line has linked it; -1 on giving up.
  int connectPeer() {
    int fd = -1;
    support::waitUntil([&] {
      fd = lineKind() == LineKind::tcp ? callTcp() : openSlave();
      return fd >= 0 || !call.goOn();
    });
    return fd;
  }
  int callTcp() const {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(tcpPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
  }
  int openSlave() const {
    std::error_code missing;
    if (!std::filesystem::is_symlink(dir.file("com1"), missing)) return -1;
    return open(dir.file("com1").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  // Waits until the latch is set or the kit is done; false when the kit is
  // done or the time is up first.
  bool await(const Latch& latch) {
    while (!latch.isSet() && call.goOn()) {
      pollfd events[2] = {{latch.fd(), POLLIN, 0}, {call.kitDone.fd(), POLLIN, 0}};
      poll(events, 2, call.millisLeft());
    }
    return latch.isSet() && call.goOn();
  }

  // Starts the peer's thread, then the line, which waits for the peer, and
  // the machine with it behind COM1, and opens COM1 as the door does. The
  // peer runs body on its end once the test calls releasePeer(), and hangs
  // up when body returns.
  void startCall(const std::function<void(int fd)>& body) {
    if (lineKind() == LineKind::tcp) tcpPort = support::freeTcpPort();
    std::string error;
    ::testing::internal::CaptureStderr();  // the pty line tells its slave's name
    std::unique_ptr<pc::Line> real = pc::makeLine(lineSpec(), error);
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(real, nullptr) << error;
    if (lineKind() == LineKind::tcp) {
      // On the listening socket, before the peer may connect: the
      // connection takes its buffer size from the listener when it comes,
      // and a large one would take the whole megabyte without a hold.
      int listening = real->pollFd();
      setsockopt(listening, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
    }
    peer = std::thread([this, body] {
      int fd = connectPeer();
      if (fd < 0) return failPeer("the peer could not reach the line");
      if (await(call.portOpen)) body(fd);
      close(fd);
    });
    line = std::make_shared<RecordingLine>(std::move(real));
    pc::MachineConfig config;
    config.console = pc::MachineConfig::ConsoleKind::headless;
    config.comLines[0] = line;
    config.fossil = driver() == Driver::fossil;
    pc::resetMachine(config);
    comm::initPortRegistry();
    if (driver() == Driver::uart) {
      comm::initUartLayer();
      uint16_t base = comm::portBaseAddress(0);
      comm::detectUartType(base, false);
      comm::setFifo(base, true, kFifoTrigger);
    } else {
      comm::initFossilLayer();
    }
    if (!comm::deviceLayer().openPort(port, 0, kRingSize, kRingSize)) return;
    // Writes that find the driver's buffer full return at once, as the
    // UART layer's do when its ring is full, so the kit keeps watching.
    if (driver() == Driver::fossil) comm::clearOptions(port, comm::option::kFossilWaitingSend);
    comm::setDtr(port, true);
    comm::setRts(port, true);
    comm::enableHardwareFlow(port, kFlowStopAt, kFlowResumeAt, kFlowOptions);
  }
  void releasePeer() { call.portOpen.set(); }

  // Whether the kit's output is held by CTS now. The UART layer tells it
  // (its flow state); the driver does its flow control itself and the
  // layer reports no holds, so there it is the driver's output buffer
  // full while the line's CTS, as the driver read it last (in that very
  // status call), is down.
  bool outputHeldByCts() {
    if (driver() == Driver::uart) {
      uint8_t flow = comm::deviceLayer().hardwareFlowState(port);
      return flow == kFlowOutputHeld || flow == kFlowBothHeld;
    }
    return !comm::deviceLayer().transmitReady(port) && line->ctsLevels().ends_with('-');
  }

  // Takes what the kit's input ring holds; false when it held nothing.
  bool takeInput(std::string& received) {
    bool took = false;
    while (comm::deviceLayer().charReady(port)) {
      uint8_t ch = 0;
      comm::deviceLayer().getChar(port, ch);
      if (comm::getCommStatus() != comm::status::kSuccess) ++receiveErrors;
      received += static_cast<char>(ch);
      took = true;
    }
    return took;
  }

  // The holding peer: writes toSend as fast as the line takes it, and
  // reads nothing until the kit has held its output; then reads all
  // it expects as fast as it comes, and holds the line until the kit is done.
  void playHoldingPeer(int fd, const std::string& toSend, std::size_t expected) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    std::string& received = call.received;
    while ((written < toSend.size() || received.size() < expected) && call.goOn()) {
      bool writing = written < toSend.size();
      bool reading = call.outputHeld.isSet() && received.size() < expected;
      pollfd events[3] = {{writing || reading ? fd : -1,
                           static_cast<short>((writing ? POLLOUT : 0) | (reading ? POLLIN : 0)), 0},
                          {reading ? -1 : call.outputHeld.fd(), POLLIN, 0},
                          {call.kitDone.fd(), POLLIN, 0}};
      poll(events, 3, call.millisLeft());
      if (writing) {
        std::size_t length = std::min(kPeerChunk, toSend.size() - written);
        ssize_t n = write(fd, toSend.data() + written, length);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN) return failPeer("write");
      }
      if (reading) {
        char buffer[kPeerChunk];
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, expected - received.size()));
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        if (n == 0) return failPeer("read: the line closed");
        if (n < 0 && errno != EAGAIN) return failPeer("read");
      }
    }
    call.peerDone = written == toSend.size() && received.size() == expected;
    await(call.kitDone);
  }
  void failPeer(const std::string& what) {
    call.failure = what + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    call.peerFailed = true;
  }

  support::TempDir dir;
  int tcpPort = -1;
  Call call;
  std::thread peer;
  std::shared_ptr<RecordingLine> line;
  comm::PortRecord* port = nullptr;
  int receiveErrors = 0;
};

TEST_P(LineTransferTest, MegabyteEachWayAtOnceHeldByFlowControlBothWays) {
  const std::string kitBytes = pseudoRandom(kMegabyte, 0x2545F491);
  const std::string peerBytes = pseudoRandom(kMegabyte, 0x9E3779B9);
  startCall([&](int fd) { playHoldingPeer(fd, peerBytes, kitBytes.size()); });
  ASSERT_NE(port, nullptr) << "status " << comm::getCommStatus();
  releasePeer();

  // The kit sends all the time, tells the peer once it holds its output,
  // and reads once it has held the peer with RTS, until everything has
  // arrived both ways and it has seen the line clear to send again. (The
  // peer reads nothing until told, so the kit's output stays held until then.)
  std::string received;
  std::size_t sent = 0;
  auto done = [&] {
    return received.size() >= peerBytes.size() && call.peerDone && line->ctsLevels().ends_with('+');
  };
  while (!done() && call.goOn() && !call.peerFailed) {
    bool moved = false;
    if (sent < kitBytes.size()) {
      uint16_t taken = 0;
      auto length = static_cast<uint16_t>(std::min<std::size_t>(kRingSize, kitBytes.size() - sent));
      comm::putBlock(port, reinterpret_cast<const uint8_t*>(kitBytes.data()) + sent, length, taken);
      sent += taken;
      moved = taken > 0;
    }
    if (outputHeldByCts()) call.outputHeld.set();
    if (line->rtsLevels().find('-') != std::string::npos) moved = takeInput(received) || moved;
    if (!moved) pc::idle();
  }
  bool inTime = Clock::now() < call.deadline;
  call.kitDone.set();
  peer.join();

  EXPECT_TRUE(inTime) << "gave up after " << kPatience.count() << " s";
  EXPECT_EQ(call.failure, "");
  EXPECT_TRUE(sameBytes(received, peerBytes)) << "at the kit";
  EXPECT_TRUE(sameBytes(call.received, kitBytes)) << "at the peer";
  EXPECT_EQ(receiveErrors, 0) << "reads that reported an overrun or a ring overflow";
  EXPECT_TRUE(call.outputHeld.isSet()) << "the kit never held its output for CTS";
  EXPECT_TRUE(heldThenReleased(line->ctsLevels())) << "CTS: the line holding the kit's output";
  EXPECT_TRUE(heldThenReleased(line->rtsLevels())) << "RTS: the kit holding the peer";
}

TEST_P(LineTransferTest, PeerClosingInTheMiddleDropsCarrierAndLeavesItsBytes) {
  // The peer sends part of the megabyte the kit waits for, then hangs up.
  const std::string peerBytes = pseudoRandom(kMegabyte * 3 / 10, 0x7F4A7C15);
  startCall([&](int fd) {
    for (std::size_t written = 0; written < peerBytes.size();) {
      ssize_t n = write(fd, peerBytes.data() + written, peerBytes.size() - written);
      if (n <= 0) return failPeer("write");
      written += static_cast<std::size_t>(n);
    }
  });
  ASSERT_NE(port, nullptr) << "status " << comm::getCommStatus();
  EXPECT_TRUE(comm::carrierDetected(port));
  releasePeer();

  std::string received;
  while (comm::carrierDetected(port) && Clock::now() < call.deadline)
    if (!takeInput(received)) pc::idle();
  bool carrierLost = !comm::carrierDetected(port);
  // What the line still holds comes in after the carrier has dropped (a
  // pseudo-terminal drops it as soon as the caller closes).
  while (received.size() < peerBytes.size() && Clock::now() < call.deadline)
    if (!takeInput(received)) pc::idle();
  peer.join();

  EXPECT_EQ(call.failure, "");
  EXPECT_TRUE(carrierLost);
  EXPECT_TRUE(sameBytes(received, peerBytes));
  EXPECT_EQ(receiveErrors, 0);
}

std::string testName(const ::testing::TestParamInfo<std::tuple<LineKind, Driver>>& info) {
  return std::string(std::get<LineKind>(info.param) == LineKind::tcp ? "Tcp" : "Pty") +
         (std::get<Driver>(info.param) == Driver::uart ? "Uart" : "Fossil");
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTransferTest,
                         ::testing::Combine(::testing::Values(LineKind::tcp, LineKind::pty),
                                            ::testing::Values(Driver::uart, Driver::fossil)),
                         testName);

}  // namespace
