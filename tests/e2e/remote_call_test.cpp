// The built door with a caller on a line: over TCP with and without telnet,
// over stdio, an inherited descriptor and a pseudo-terminal. The caller's
// bytes go to an ANSI terminal whose screen is compared with the local one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>

#include <libtelnet.h>

#include "caller_terminal.h"
#include "door_files.h"
#include "host_files.h"
#include "machine_harness.h"
#include "kit/core/host_records.h"
#include "patience.h"
#include "process.h"
#include "screen_rows.h"
#include "tcp_port.h"

namespace {

using Clock = std::chrono::steady_clock;

using support::kPatience;

// The caller's end of the door's pseudo-terminal, once the door has made it.
int openPtyWithRetry(const std::string& link) {
  int fd = -1;
  support::waitUntil([&] { return (fd = open(link.c_str(), O_RDWR | O_NOCTTY)) >= 0; });
  return fd;
}

// The caller: reads what the door sends into a terminal, with the telnet
// protocol when asked.
class Caller {
 public:
  Caller(int fd, bool telnet) : fd_(fd) {
    if (telnet) {
      static const telnet_telopt_t options[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                                {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                                {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                                {-1, 0, 0}};
      telnet_ = telnet_init(options, onTelnetEvent, 0, this);
    }
  }
  ~Caller() {
    if (telnet_) telnet_free(telnet_);
    hangUp();
  }

  void send(std::string_view bytes) {
    if (telnet_)
      telnet_send(telnet_, bytes.data(), bytes.size());
    else
      sendRaw(bytes);
  }
  // Sends the bytes one at a time, gap apart; returns the longest gap
  // there was between two of them.
  Clock::duration sendApart(std::string_view bytes, std::chrono::milliseconds gap) {
    Clock::duration longest{};
    Clock::time_point last{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(gap);
      Clock::time_point now = Clock::now();
      if (i > 0) longest = std::max(longest, now - last);
      send(bytes.substr(i, 1));
      last = now;
    }
    return longest;
  }
  void hangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Reads until the screen shows text (true), or the line closes or the
  // time is up without it.
  bool waitFor(const std::string& text) {
    auto deadline = Clock::now() + kPatience;
    while (terminal.screen().find(text) == std::string::npos)
      if (!readSome(deadline)) return false;
    return true;
  }
  // Reads until the door closes the line (true) or the time is up.
  bool waitForHangUp() {
    auto deadline = Clock::now() + kPatience;
    while (readSome(deadline)) {
    }
    return closed_;
  }

  support::CallerTerminal terminal;
  std::string received;  // the data bytes, telnet removed

 private:
  // Reads what comes next, waiting for it until the deadline; false when
  // the line has closed or nothing came in time.
  bool readSome(Clock::time_point deadline) {
    if (fd_ < 0 || closed_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fd{fd_, POLLIN, 0};
    if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[65536];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    if (telnet_)
      telnet_recv(telnet_, buffer, static_cast<std::size_t>(n));
    else
      takeData(std::string_view(buffer, static_cast<std::size_t>(n)));
    return true;
  }
  void takeData(std::string_view bytes) {
    received += bytes;
    terminal.receive(bytes);
  }
  void sendRaw(std::string_view bytes) {
    if (fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) < 0) closed_ = true;
  }
  static void onTelnetEvent(telnet_t*, telnet_event_t* event, void* data) {
    auto* caller = static_cast<Caller*>(data);
    if (event->type == TELNET_EV_DATA) caller->takeData({event->data.buffer, event->data.size});
    if (event->type == TELNET_EV_SEND) caller->sendRaw({event->data.buffer, event->data.size});
  }

  int fd_;
  telnet_t* telnet_ = nullptr;
  bool closed_ = false;
};

// The text with its blanks and line ends taken out.
std::string withoutBlanks(std::string text) {
  std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\n'; });
  return text;
}

// How the door drives the caller's port: the UART itself, or the resident
// FOSSIL driver (the drop file names driver kind 3).
enum class Driver { uart, fossil };

constexpr uint8_t kFossilDriverKind = 3;

class RemoteCallTest : public ::testing::TestWithParam<Driver> {
 protected:
  support::TempDir dir;
  std::string originalDropFile;

  void SetUp() override { writeSetup(60); }

  // The host's and the door's files for a remote caller with the minutes
  // left, on the test's driver.
  void writeSetup(int16_t minutesLeft) {
    support::writeDoorSetup(dir, minutesLeft, true);
    if (GetParam() == Driver::fossil) {
      std::string drop = dir.read("bbs/PCEDOOR.DA0");
      drop[kit::DropFileRecord::kPortDriver] = static_cast<char>(kFossilDriverKind);
      dir.write("bbs/PCEDOOR.DA0", drop);
    }
    originalDropFile = dir.read("bbs/PCEDOOR.DA0");
  }

  // com1 empty: nothing on COM1.
  std::vector<std::string> doorEnvironment(const std::string& com1, const std::string& clock = "") {
    std::vector<std::string> env = {"PCEXPRESS=" + dir.file("bbs"), "TESSEL_CONSOLE=headless",
                                    "TESSEL_SCREEN_DUMP=" + dir.file("screen.txt"),
                                    // Fixed start: no minute passes during a test unless it means to.
                                    "TESSEL_CLOCK=" + (clock.empty() ? "1995-03-07T17:30:05" : clock)};
    if (!com1.empty()) env.push_back("TESSEL_COM1=" + com1);
    if (GetParam() == Driver::fossil) env.push_back("TESSEL_FOSSIL=on");
    return env;
  }

  std::unique_ptr<support::BackgroundProcess> startDoor(const std::string& com1, const std::string& clock = "",
                                                        std::vector<std::string> args = {}) {
    return std::make_unique<support::BackgroundProcess>(support::doorBinary(), args, dir.file("door"),
                                                        doorEnvironment(com1, clock));
  }

  // Runs the whole choice over TCP and checks what both screens show.
  void chooseSlowOverTcp(bool telnet) {
    int port = support::freeTcpPort();
    auto door = startDoor("tcp-listen:127.0.0.1:" + std::to_string(port) + (telnet ? "" : ",raw"));
    Caller caller(support::connectToLoopback(port), telnet);
    ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.terminal.screen();
    caller.send("\x1B[C");
    ASSERT_TRUE(caller.waitFor("[SLOW]")) << caller.terminal.screen();
    caller.send("\r");
    EXPECT_EQ(door->wait(), 0);
    // The door has ended, so the line closes after the last of its bytes.
    EXPECT_TRUE(caller.waitForHangUp());
    EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
    EXPECT_EQ(caller.terminal.screen(), dir.read("screen.txt"));
    EXPECT_NE(caller.received.find("\x1B[0;1;37m\x1B[44m[SLOW]"), std::string::npos);
  }

  void expectCarrierLossOutcome() {
    // Written at the cursor, so it may wrap, at a blank or within a word.
    EXPECT_NE(withoutBlanks(dir.read("screen.txt")).find(withoutBlanks("No carrier..., Exiting with error level 99.")),
              std::string::npos)
        << dir.read("screen.txt");
    EXPECT_EQ(dir.read("bbs/PCEDOOR.DA0"), originalDropFile);
    EXPECT_FALSE(dir.exists("bbs/LOGONALL.BAT"));
  }
};

TEST_P(RemoteCallTest, RawTcpCallerChoosesSlowWithTheRightArrow) { chooseSlowOverTcp(false); }

TEST_P(RemoteCallTest, TelnetCallerChoosesSlowWithTheRightArrow) { chooseSlowOverTcp(true); }

// The host hands its connection to the caller to the door (as standard
// input and output, or as an inherited descriptor) and keeps it afterwards.
TEST_P(RemoteCallTest, HandedOverLineStaysUsableForTheHostAfterTheDoor) {
  for (bool asStdio : {true, false}) {
    SCOPED_TRACE(asStdio ? "stdio" : "fd:3");
    std::remove(dir.file("bbs/LOGONALL.BAT").c_str());
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int host = pair[0], callerEnd = pair[1];
    int inherited = dup2(host, 3 + 10);  // away from the test's own descriptors
    {
      std::vector<std::string> env = doorEnvironment(asStdio ? "stdio" : "fd:" + std::to_string(inherited));
      support::BackgroundProcess door(support::doorBinary(), {}, dir.file("door"), env, {inherited},
                                      asStdio ? host : -1, asStdio ? host : -1);
      Caller caller(callerEnd, false);
      ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.terminal.screen();
      caller.send("\x1B[C\r");
      EXPECT_EQ(door.wait(), 0);
      EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
      // The host goes on talking to the caller on its own descriptor.
      ASSERT_EQ(write(host, "back at the BBS", 15), 15);
      ASSERT_TRUE(caller.waitFor("back at the BBS")) << caller.terminal.screen();
    }
    close(host);
    close(inherited);
  }
}

TEST_P(RemoteCallTest, CallerOnAPseudoTerminal) {
  std::string link = dir.file("com1");
  auto door = startDoor("pty:" + link);
  int fd = openPtyWithRetry(link);
  ASSERT_GE(fd, 0);
  Caller caller(fd, false);
  ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.terminal.screen();
  caller.send("\x1B[C");
  ASSERT_TRUE(caller.waitFor("[SLOW]"));
  caller.send("\r");
  EXPECT_EQ(door->wait(), 0);
  EXPECT_EQ(dir.read("bbs/LOGONALL.BAT").substr(0, 8), "SLOW 1\r\n");
}

// A cursor key whose bytes come one by one: 1 ms apart as on a 9600 bps
// line, 5 ms apart as from a client that sends each byte in its own packet.
// The door waits for the rest of the sequence and takes Right.
TEST_P(RemoteCallTest, CursorKeyWhoseBytesComeApartIsStillTheKey) {
  enum class Kind { raw, telnet, pty };
  struct Case {
    const char* name;
    Kind kind;
    int gapMillis;
  };
  const Case cases[] = {{"raw TCP, 1 ms", Kind::raw, 1},   {"raw TCP, 5 ms", Kind::raw, 5},
                        {"telnet, 1 ms", Kind::telnet, 1}, {"telnet, 5 ms", Kind::telnet, 5},
                        {"pty, 1 ms", Kind::pty, 1},       {"pty, 5 ms", Kind::pty, 5}};
  // A sender held up so long on a loaded host that its bytes came this far
  // apart shows nothing either way; such a run is made again.
  constexpr auto kHeldUp = std::chrono::milliseconds(25);
  int runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int attempt = 1;; ++attempt) {
      std::remove(dir.file("bbs/LOGONALL.BAT").c_str());
      std::unique_ptr<support::BackgroundProcess> door;
      int fd = -1;
      if (c.kind == Kind::pty) {
        std::string link = dir.file("com1-" + std::to_string(++runs));
        door = startDoor("pty:" + link);
        fd = openPtyWithRetry(link);
      } else {
        int port = support::freeTcpPort();
        door =
            startDoor("tcp-listen:127.0.0.1:" + std::to_string(port) + (c.kind == Kind::raw ? ",raw" : ""));
        fd = support::connectToLoopback(port);
      }
      ASSERT_GE(fd, 0);
      Caller caller(fd, c.kind == Kind::telnet);
      ASSERT_TRUE(caller.waitFor("[FAST]")) << caller.terminal.screen();
      Clock::duration longest = caller.sendApart("\x1B[C", std::chrono::milliseconds(c.gapMillis));
      caller.send("\r");
      EXPECT_EQ(door->wait(10), 0);
      std::string chosen = dir.read("bbs/LOGONALL.BAT");
      if (chosen != dir.read("door/KELD!MOR.SLW") && longest >= kHeldUp && attempt < 3) continue;
      EXPECT_EQ(chosen, dir.read("door/KELD!MOR.SLW"))
          << "bytes up to " << std::chrono::duration<double, std::milli>(longest).count() << " ms apart";
      break;
    }
  }
}

TEST_P(RemoteCallTest, CarrierLostWhileWaitingForAKeyEndsWith99) {
  int port = support::freeTcpPort();
  auto door = startDoor("tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw");
  Caller caller(support::connectToLoopback(port), false);
  ASSERT_TRUE(caller.waitFor("[FAST]"));
  caller.send("\x1B[");  // the line drops in the middle of a cursor sequence
  caller.hangUp();
  EXPECT_EQ(door->wait(), 99);
  expectCarrierLossOutcome();
}

TEST_P(RemoteCallTest, CarrierLostWhileTheDisplayFileIsSentEndsWith99) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "\x1B[0;1;3" + std::to_string(i % 8) + "mA long display file line\r\n";
  dir.write("door/KELD!MOR.ANS", big);
  int port = support::freeTcpPort();
  auto door = startDoor("tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw");
  Caller caller(support::connectToLoopback(port), false);
  ASSERT_TRUE(caller.waitFor("long display file"));
  caller.hangUp();
  EXPECT_EQ(door->wait(), 99);
  expectCarrierLossOutcome();
}

TEST_P(RemoteCallTest, NoCarrierAtStartEndsWith99AndMinusCGoesOn) {
  for (bool noCarrierSwitch : {false, true}) {
    SCOPED_TRACE(noCarrierSwitch ? "-C" : "no switch");
    // The host hands over a connection whose caller has already gone.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    std::vector<std::string> env = doorEnvironment("fd:" + std::to_string(pair[0]), "1995-03-07T17:30:05,x100");
    support::BackgroundProcess door(support::doorBinary(), noCarrierSwitch ? std::vector<std::string>{"-C"}
                                                                            : std::vector<std::string>{},
                                    dir.file("door"), env, {pair[0]});
    std::string screen;
    if (noCarrierSwitch) {
      // Without carrier checking the door runs on, until the inactivity end.
      EXPECT_EQ(door.wait(), 0);
      EXPECT_NE(dir.read("screen.txt").find("Inactivity occured"), std::string::npos) << dir.read("screen.txt");
    } else {
      EXPECT_EQ(door.wait(), 99);
      EXPECT_NE(dir.read("screen.txt").find("No carrier..."), std::string::npos) << dir.read("screen.txt");
      EXPECT_NE(dir.read("screen.txt").find("Error code: 99"), std::string::npos);
    }
    close(pair[0]);
  }
}

TEST_P(RemoteCallTest, InactivityShowsTheTimeoutScreenAndHangsUp) {
  dir.write("door/TIMEOUT.ASC", "You fell asleep.\r\n");
  kit::HostConfigRecord config;
  config.setStringAt(kit::HostConfigRecord::kDisplayDirectory, 121, ".\\");
  dir.write("bbs/EXPRESS.CF0", std::string(reinterpret_cast<const char*>(config.bytes()), config.kSize));
  int port = support::freeTcpPort();
  // 180 seconds of machine time in about two seconds; how late the door
  // notices is up to the host (the exact times are the key wait's tests').
  auto door = startDoor("tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw", "1995-03-07T17:30:05,x100");
  Caller caller(support::connectToLoopback(port), false);
  ASSERT_TRUE(caller.waitFor("[FAST]"));
  EXPECT_TRUE(caller.waitForHangUp());
  EXPECT_EQ(door->wait(), 0);
  EXPECT_NE(caller.received.find("Warning: Inactivity timeout in 60 sec."), std::string::npos);
  EXPECT_NE(caller.received.find("You fell asleep."), std::string::npos);
  // Three minutes after 17:30:05 at the least; the kit rounds its ticks up
  // to seconds, so they may end within the second before.
  EXPECT_GE(support::clockTimeAfter(caller.received, "TESSEL: Inactivity occured at "), "17:33:04")
      << caller.received;
}

TEST_P(RemoteCallTest, TimeLimitEndsTheCallAndHangsUp) {
  // Two minutes from a full clock minute. The door warns if it waits for a
  // key in that minute, and ends the call in the minute with none left
  // (before inactivity could); each minute is six seconds of host time.
  writeSetup(2);
  int port = support::freeTcpPort();
  auto door = startDoor("tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw", "1995-03-07T17:30:00,x10");
  Caller caller(support::connectToLoopback(port), false);
  EXPECT_TRUE(caller.waitForHangUp());
  EXPECT_EQ(door->wait(), 0);
  EXPECT_NE(caller.received.find("Warning: Less then 2 minutes remaining for this call."), std::string::npos);
  EXPECT_NE(caller.received.find("Your time limit has expired, please call back tomorrow."), std::string::npos);
}

// No UART at the port's address gives 202; no FOSSIL driver resident, 134.
TEST_P(RemoteCallTest, NothingToDriveThePortEndsWithThePortsCode) {
  const bool fossil = GetParam() == Driver::fossil;
  std::vector<std::string> env = doorEnvironment(fossil ? "loopback" : "");
  if (fossil) std::erase(env, std::string("TESSEL_FOSSIL=on"));
  support::ProcessResult result = support::runProcess(support::doorBinary(), {}, dir.file("door"), env);
  const int code = fossil ? 134 : 202;
  EXPECT_EQ(result.exitCode, code);
  std::string screen = dir.read("screen.txt");
  EXPECT_NE(screen.find("Failed to open port...\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Error code: " + std::to_string(code)), std::string::npos) << screen;
  EXPECT_EQ(dir.read("bbs/PCEDOOR.DA0"), originalDropFile);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RemoteCallTest, ::testing::Values(Driver::uart, Driver::fossil),
                         [](const ::testing::TestParamInfo<Driver>& info) {
                           return info.param == Driver::uart ? std::string("Uart") : std::string("Fossil");
                         });

}  // namespace
