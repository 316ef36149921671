// A megabyte each way at once through the kit's serial path on real lines:
// the port operations, the UART layer's interrupt service and the
// machine's UART model on a TCP connection and on a pseudo-terminal, on a
// machine with the host clock. The peer, a thread of the test on a plain
// descriptor, writes as fast as it can and reads slowly, so that the line
// backs up (CTS holds the kit's output) and the kit's input ring fills
// (RTS holds the peer).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "comm/uart/port_resources.h"
#include "comm/uart/uart_chip.h"
#include "comm/uart/uart_layer.h"
#include "machine_harness.h"
#include "pc/lines/line.h"
#include "pc/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMegabyte = 1 << 20;
// Every wait gives up after this: a broken path fails the test, never hangs it.
constexpr auto kPatience = std::chrono::seconds(60);
// Waits that cannot look at the clock (the line waiting for its caller)
// end the test program after this.
constexpr unsigned kLastResortSeconds = 120;
// The peer takes the kit's output this much at a time, with a pause after
// each read: far slower than the kit sends.
constexpr std::size_t kSlowRead = 512;
constexpr auto kReadPause = std::chrono::milliseconds(1);
// Idle calls in a row that bring no input before the kit takes the line
// as drained.
constexpr int kQuietIdles = 5;
// The socket buffers at both ends on TCP, small so that the connection
// backs up within the megabyte (the host would otherwise grow them to hold it).
constexpr int kSocketBuffer = 16 * 1024;

// The door's port set-up.
constexpr uint16_t kRingSize = 5000;
constexpr uint16_t kFlowStopAt = 4000;
constexpr uint16_t kFlowResumeAt = 500;
constexpr uint16_t kFlowOptions = 0x0A;  // RTS carries receive flow; send while CTS is up
constexpr uint8_t kFifoTrigger = 8;
// hardwareFlowState: 2 output held by CTS, 3 RTS holding the peer, 4 both.
constexpr uint8_t kFlowOutputHeld = 2, kFlowInputHeld = 3, kFlowBothHeld = 4;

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

void lastResort(int) {
  static constexpr char kMessage[] = "line transfer test: a wait without a clock never ended\n";
  (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(1);
}

int freeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

enum class LineKind { tcp, pty };

// What the kit's side and the peer's thread share.
struct Call {
  std::atomic<bool> portOpen{false};  // the peer starts sending then
  std::atomic<bool> kitDone{false};   // the peer closes then (or gives up)
  std::atomic<bool> peerDone{false};  // the peer has sent and received all it expected
  std::atomic<bool> peerFailed{false};
  Clock::time_point deadline = Clock::now() + kPatience;
  // Written by the peer's thread, read after it has ended.
  std::string received;
  std::string failure;

  bool goOn() const { return !kitDone && Clock::now() < deadline; }
};

class LineTransferTest : public ::testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    signal(SIGALRM, lastResort);
    alarm(kLastResortSeconds);
    // A peer still writing when the kit hangs up gets an error, not a signal.
    signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override {
    call.kitDone = true;
    if (port != nullptr) comm::deviceLayer().closePort(port);
    pc::MachineConfig idle;
    idle.console = pc::MachineConfig::ConsoleKind::headless;
    pc::resetMachine(idle);  // drops the line: a peer blocked on it ends
    if (peer.joinable()) peer.join();
    signal(SIGPIPE, SIG_DFL);
    alarm(0);
  }

  std::string lineSpec() const {
    if (GetParam() == LineKind::tcp) return "tcp-listen:127.0.0.1:" + std::to_string(tcpPort) + ",raw";
    return "pty:" + dir.file("com1");
  }

  // The peer's end of the line once it is there: a TCP connection, or the
  // pseudo-terminal's slave once the line has linked it; -1 on giving up.
  int connectPeer() {
    while (call.goOn()) {
      int fd = GetParam() == LineKind::tcp ? callTcp() : openSlave();
      if (fd >= 0) return fd;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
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

  // Starts the peer's thread, then the machine, whose line waits for the
  // peer, and opens COM1 as the door does. The peer runs body on its end
  // once the test calls releasePeer(), and hangs up when body returns.
  void startCall(const std::function<void(int fd)>& body) {
    if (GetParam() == LineKind::tcp) tcpPort = freeTcpPort();
    peer = std::thread([this, body] {
      int fd = connectPeer();
      if (fd < 0) return failPeer("the peer could not reach the line");
      while (!call.portOpen && call.goOn()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      body(fd);
      close(fd);
    });
    pc::MachineConfig config;
    config.console = pc::MachineConfig::ConsoleKind::headless;
    config.comPorts[0] = lineSpec();
    ::testing::internal::CaptureStderr();  // the pty line tells its slave's name
    pc::resetMachine(config);
    ::testing::internal::GetCapturedStderr();
    if (GetParam() == LineKind::tcp && pc::comLine(0) != nullptr) {
      int kitEnd = pc::comLine(0)->pollFd();
      setsockopt(kitEnd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
    }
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
  void releasePeer() { call.portOpen = true; }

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

  // The slow peer: writes toSend as fast as the line takes it while reading
  // small pieces with pauses, until it has sent all and received expected
  // bytes; then holds the line until the kit is done.
  void playSlowPeer(int fd, const std::string& toSend, std::size_t expected) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    std::string& received = call.received;
    while ((written < toSend.size() || received.size() < expected) && call.goOn()) {
      short events = static_cast<short>((received.size() < expected ? POLLIN : 0) |
                                        (written < toSend.size() ? POLLOUT : 0));
      pollfd waiting{fd, events, 0};
      poll(&waiting, 1, 10);
      if (written < toSend.size()) {
        ssize_t n = write(fd, toSend.data() + written, toSend.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN) return failPeer("write");
      }
      if (received.size() < expected) {
        char buffer[kSlowRead];
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, expected - received.size()));
        if (n > 0) {
          received.append(buffer, static_cast<std::size_t>(n));
          std::this_thread::sleep_for(kReadPause);
        } else if (n == 0 || errno != EAGAIN) {
          return failPeer("read");
        }
      }
    }
    call.peerDone = written == toSend.size() && received.size() == expected;
    while (call.goOn()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void failPeer(const std::string& what) {
    call.failure = what + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    call.peerFailed = true;
  }

  support::TempDir dir;
  int tcpPort = -1;
  Call call;
  std::thread peer;
  comm::PortRecord* port = nullptr;
  int receiveErrors = 0;
};

TEST_P(LineTransferTest, MegabyteEachWayAtOnceHeldByFlowControlBothWays) {
  const std::string kitBytes = pseudoRandom(kMegabyte, 0x2545F491);
  const std::string peerBytes = pseudoRandom(kMegabyte, 0x9E3779B9);
  startCall([&](int fd) { playSlowPeer(fd, peerBytes, kitBytes.size()); });
  ASSERT_NE(port, nullptr) << "status " << comm::getCommStatus();
  releasePeer();

  std::string received;
  std::size_t sent = 0;
  bool outputHeld = false, inputHeld = false;
  while (!(received.size() >= peerBytes.size() && call.peerDone) && call.goOn() && !call.peerFailed) {
    bool moved = false;
    if (sent < kitBytes.size()) {
      uint16_t taken = 0;
      auto length = static_cast<uint16_t>(std::min<std::size_t>(kRingSize, kitBytes.size() - sent));
      comm::putBlock(port, reinterpret_cast<const uint8_t*>(kitBytes.data()) + sent, length, taken);
      sent += taken;
      moved = taken > 0;
    }
    uint8_t flow = comm::deviceLayer().hardwareFlowState(port);
    outputHeld = outputHeld || flow == kFlowOutputHeld || flow == kFlowBothHeld;
    inputHeld = inputHeld || flow == kFlowInputHeld || flow == kFlowBothHeld;
    if (!takeInput(received) && !moved) pc::idle();
  }
  bool inTime = Clock::now() < call.deadline;
  call.kitDone = true;
  peer.join();

  EXPECT_TRUE(inTime) << "gave up after " << kPatience.count() << " s";
  EXPECT_EQ(call.failure, "");
  EXPECT_TRUE(sameBytes(received, peerBytes)) << "at the kit";
  EXPECT_TRUE(sameBytes(call.received, kitBytes)) << "at the peer";
  EXPECT_EQ(receiveErrors, 0) << "reads that reported an overrun or a ring overflow";
  EXPECT_TRUE(outputHeld) << "CTS never held the kit's output";
  EXPECT_TRUE(inputHeld) << "RTS never held the peer";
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
  for (int quiet = 0; quiet < kQuietIdles && Clock::now() < call.deadline;) {
    if (takeInput(received)) {
      quiet = 0;
    } else {
      pc::idle();
      ++quiet;
    }
  }
  peer.join();

  EXPECT_EQ(call.failure, "");
  EXPECT_TRUE(carrierLost);
  EXPECT_TRUE(sameBytes(received, peerBytes));
  EXPECT_EQ(receiveErrors, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTransferTest, ::testing::Values(LineKind::tcp, LineKind::pty),
                         [](const ::testing::TestParamInfo<LineKind>& info) {
                           return info.param == LineKind::tcp ? std::string("Tcp") : std::string("Pty");
                         });

}  // namespace
