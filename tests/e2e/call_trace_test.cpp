// The call's trace of the built door: a scripted call on the sysop's
// terminal (tmux) with a caller on raw TCP, who takes a file with lrzsz's rz,
// must leave each of its events named in the trace, in their order. A trace
// that cannot be written leaves the call as it is, with one report; a bad
// selection stops the door before it starts.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "door_files.h"
#include "machine_harness.h"
#include "patience.h"
#include "process.h"
#include "tcp_port.h"
#include "tmux_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kReceiver = "/usr/bin/rz";
// The name prompts take what the keyboard buffer holds: typing goes in
// pieces no longer than this, each once the last shows.
constexpr std::size_t kTypedPiece = 8;

// The caller's end of the line: what the door sent, read as it comes.
class Caller {
 public:
  explicit Caller(int port) : fd_(support::connectToLoopback(port)) {}
  ~Caller() {
    if (fd_ >= 0) close(fd_);
  }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  int fd() const { return fd_; }
  void hangUp() {
    close(fd_);
    fd_ = -1;
  }
  void send(std::string_view bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Reads until what came after from holds text.
  bool waitFor(std::string_view text, std::size_t from = 0) {
    const auto deadline = Clock::now() + support::kPatience;
    while (received.find(text, from) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  std::string received;

 private:
  int fd_;
};

class CallTraceTest : public ::testing::Test {
 protected:
  support::TempDir dir;

  void SetUp() override { support::writeDoorSetup(dir, 60, true); }
  // A local call that ends at once: the door's configuration is missing.
  void setUpShortLocalCall() {
    support::writeDoorSetup(dir);
    std::remove(dir.file("door/KELD!MOR.CFG").c_str());
  }

  // The sysop's hot key and the name typed at its prompt.
  static void askFor(support::TmuxSession& sysop, const std::string& key, const std::string& prompt,
                     const std::string& name) {
    sysop.press(key);
    ASSERT_TRUE(sysop.waitFor(prompt)) << sysop.screen();
    for (std::size_t typed = 0; typed < name.size(); typed += kTypedPiece) {
      sysop.type(name.substr(typed, kTypedPiece));
      ASSERT_TRUE(sysop.waitFor("[" + name.substr(0, typed + kTypedPiece))) << sysop.screen();
    }
    sysop.press("Enter");
  }
};

// Each of needles found in text after the one before; the first that is not,
// with the text.
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& needles) {
  std::size_t at = 0;
  for (const std::string& needle : needles) {
    const std::size_t found = text.find(needle, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "no \"" << needle << "\" after offset " << at << " in\n"
                                           << text;
    at = found + needle.size();
  }
  return ::testing::AssertionSuccess();
}

TEST_F(CallTraceTest, AScriptedCallLeavesItsEventsNamedInOrder) {
  if (access(kReceiver, X_OK) != 0) GTEST_SKIP() << "rz is not installed (tools/setup.sh installs it)";
  mkdir(dir.file("send").c_str(), 0755);
  mkdir(dir.file("got").c_str(), 0755);
  dir.write("send/show.ans", "\x1b[2J\x1b[1;33mShown by the sysop\r\n");
  const std::string sent(3000, 'z');
  dir.write("send/file.txt", sent);
  const std::string tracePath = dir.file("call.trace");
  const int port = support::freeTcpPort();
  support::TmuxSession sysop(support::sysopDoorCommand(dir, port, "TESSEL_TRACE=" + tracePath + " "));
  Caller caller(port);
  ASSERT_GE(caller.fd(), 0);
  ASSERT_TRUE(caller.waitFor("[FAST]"));

  std::size_t from = caller.received.size();
  askFor(sysop, "M-t", "Enter path + filename to display", "..\\send\\show.ans");
  ASSERT_TRUE(caller.waitFor("Shown by the sysop", from));

  from = caller.received.size();
  askFor(sysop, "M-z", "Enter path & filename of the file to send", "..\\send\\file.txt");
  ASSERT_TRUE(caller.waitFor("rz\r", from));
  support::BackgroundProcess rz(kReceiver, {"-q"}, dir.file("got"), {}, {}, caller.fd(), caller.fd());
  EXPECT_EQ(rz.wait(), 0);
  EXPECT_EQ(dir.read("got/file.txt"), sent);

  from = caller.received.size();
  caller.send("\x1b[C");
  ASSERT_TRUE(caller.waitFor("[SLOW]", from));
  caller.send("\r");
  ASSERT_TRUE(sysop.waitFor("EXIT=0")) << sysop.screen();

  const std::string trace = dir.read("call.trace");
  EXPECT_TRUE(inOrder(trace, {
                                 "# call trace, started ",
                                 "port     COM1 opened (UART",
                                 "line     -> ",
                                 "<ESC>[2J (erase screen)",
                                 "[FAST]",
                                 "keys     local key Alt-T",
                                 "keys     hot key Alt-T: type a file",
                                 "<ESC>[1;33m (colour) \"Shown by the sysop\" <CR><LF>",
                                 "keys     hot key Alt-Z: send a file",
                                 "transfer -> ZRQINIT",
                                 "transfer <- ZRINIT",
                                 "transfer -> ZFILE",
                                 "transfer -> ZFILE subpacket: name file.txt, size 3000",
                                 "transfer <- ZRPOS 0",
                                 "transfer -> ZDATA at 0",
                                 "transfer -> ZEOF 3000",
                                 "transfer <- ZRINIT",
                                 "transfer -> ZFIN",
                                 "transfer <- ZFIN",
                                 "line     <- 3 bytes <ESC>[C (cursor right)",
                                 "keys     caller key Esc",
                                 "keys     caller key '['",
                                 "keys     caller key 'C'",
                                 "keys     caller key Right (decoded from its ANSI sequence)",
                                 "line     <- 1 byte  <CR>",
                                 "keys     caller key Enter",
                                 "port     COM1 closed",
                             }));
}

TEST_F(CallTraceTest, AFailedDosCallIsTracedWithItsErrorAndFile) {
  setUpShortLocalCall();
  const std::string tracePath = dir.file("call.trace");
  support::ProcessResult result = support::runProcess(
      support::doorBinary(), {}, dir.file("door"),
      {"PCEXPRESS=" + dir.file("bbs"), "TESSEL_CONSOLE=headless", "TESSEL_TRACE=" + tracePath + ",dos"});
  EXPECT_EQ(result.exitCode, 0);
  const std::string trace = dir.read("call.trace");
  EXPECT_TRUE(inOrder(trace, {"dos      open ", "KELD!MOR.CFG failed: error 2 (file not found)"}));
  EXPECT_EQ(trace.find("keys "), std::string::npos) << "only the topic selected";
}

// The trace is written out whole when the call ends by the caller's hang-up
// (the carrier watchdog's 99) or by a termination signal.
TEST_F(CallTraceTest, TheTraceIsCompleteHoweverTheCallEnds) {
  struct Case {
    const char* ending;
    int exitCode;
    std::vector<std::string> last;
  };
  const Case cases[] = {
      {"hang-up", 99, {"port     carrier lost: the call ends (exit code 99)", "port     COM1 closed"}},
      {"SIGTERM", 128 + SIGTERM, {"port     COM1 closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    const int port = support::freeTcpPort();
    // The shell becomes the door, so its process number is the door's.
    support::BackgroundProcess door(
        "/bin/sh", {"-c", "echo $$ >" + dir.file("door.pid") + "; exec " + support::doorBinary()},
        dir.file("door"),
        {"PCEXPRESS=" + dir.file("bbs"), "TESSEL_CONSOLE=headless",
         "TESSEL_COM1=tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw",
         "TESSEL_TRACE=" + dir.file("call.trace")});
    Caller caller(port);
    ASSERT_TRUE(caller.waitFor("[FAST]"));
    if (c.exitCode == 99)
      caller.hangUp();
    else
      kill(std::stoi(dir.read("door.pid")), SIGTERM);
    EXPECT_EQ(door.wait(), c.exitCode);
    std::vector<std::string> events = {"port     COM1 opened", "\"[FAST]\""};
    events.insert(events.end(), c.last.begin(), c.last.end());
    EXPECT_TRUE(inOrder(dir.read("call.trace"), events));
  }
}

// The door's standard error, and its exit code, with the settings given.
struct Outcome {
  int exitCode;
  std::string errors;
};
Outcome runLocalDoor(const support::TempDir& dir, const std::string& settings) {
  support::ProcessResult result = support::runProcess(
      "/bin/sh", {"-c", settings + " exec " + support::doorBinary() + " 2>" + dir.file("errors")},
      dir.file("door"), {"PCEXPRESS=" + dir.file("bbs"), "TESSEL_CONSOLE=headless"});
  return {result.exitCode, dir.read("errors")};
}

TEST_F(CallTraceTest, ATraceThatCannotBeWrittenLeavesTheCallAsItIs) {
  setUpShortLocalCall();
  const Outcome plain = runLocalDoor(dir, "");
  for (const std::string& path : {dir.file("no/such/folder/call.trace"), std::string("/dev/full")}) {
    SCOPED_TRACE(path);
    const Outcome traced = runLocalDoor(dir, "TESSEL_TRACE=" + path);
    EXPECT_EQ(traced.exitCode, plain.exitCode);
    const std::string report = "TESSEL_TRACE: cannot ";
    const std::size_t at = traced.errors.find(report);
    ASSERT_NE(at, std::string::npos) << traced.errors;
    EXPECT_NE(traced.errors.find(path, at), std::string::npos) << traced.errors;
    EXPECT_EQ(traced.errors.find(report, at + 1), std::string::npos) << "reported once:\n" << traced.errors;
    const std::size_t lineStart = traced.errors.rfind('\n', at) + 1;  // 0 when it is the first
    EXPECT_EQ(traced.errors.substr(0, lineStart) + traced.errors.substr(traced.errors.find('\n', at) + 1),
              plain.errors)
        << "nothing else changes";
  }
}

TEST_F(CallTraceTest, AnUnknownSelectionStopsTheDoorNamingIt) {
  setUpShortLocalCall();
  const Outcome outcome = runLocalDoor(dir, "TESSEL_TRACE=" + dir.file("call.trace") + ",line,colours");
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.errors.find("TESSEL_TRACE: \"colours\" is no part of a trace"), std::string::npos)
      << outcome.errors;
  EXPECT_FALSE(dir.exists("call.trace"));
}

}  // namespace
