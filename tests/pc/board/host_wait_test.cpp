// Host calls that wait for a peer who never comes (a TCP caller, a
// pseudo-terminal's caller, a FIFO's writer or reader) end on a termination
// signal: the program ends with 128 + the signal, its exit procedures run.
// Each case runs as a program of its own in a child process, which tells
// the test when its body has begun (the signal handlers are in place); the
// signal may then come before the wait or during it, to the same end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "machine_harness.h"
#include "pc/board/machine.h"
#include "pc/board/power_on.h"
#include "pc/board/program_runner.h"
#include "pc/dos/dos.h"
#include "pc/runtime/runtime.h"
#include "tcp_port.h"

namespace {

// A child whose wait never ends is ended by its alarm, which fails the test.
constexpr unsigned kLastResortSeconds = 60;
constexpr uint16_t kCom1LineStatus = 0x3FD;
constexpr uint16_t kFifoChunk = 0xFFFF;

int exitProcedureFd = -1;
void tellExitProcedureRan() { (void)!write(exitProcedureFd, "E", 1); }

struct Outcome {
  int exitCode = -1;  // -1: the child did not exit by itself
  bool exitProcedureRan = false;
};

// Runs body as a program in a child on a machine of the configuration and
// sends it the signal once the body has begun.
Outcome endWaitingProgram(const pc::MachineConfig& config, const std::function<void()>& body, int signal) {
  int begun[2], ended[2];
  if (pipe(begun) != 0 || pipe(ended) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    alarm(kLastResortSeconds);
    close(begun[0]);
    close(ended[0]);
    exitProcedureFd = ended[1];
    pc::resetMachine(config);
    _exit(pc::runProgram([&] {
      pc::setExitProcedure(tellExitProcedureRan);
      (void)!write(begun[1], "B", 1);
      body();
    }));
  }
  close(begun[1]);
  close(ended[1]);
  char byte;
  if (read(begun[0], &byte, 1) == 1) kill(child, signal);
  close(begun[0]);
  int status = 0;
  waitpid(child, &status, 0);
  Outcome outcome;
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  outcome.exitProcedureRan = read(ended[0], &byte, 1) == 1 && byte == 'E';
  close(ended[0]);
  return outcome;
}

class HostWaitTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  pc::MachineConfig config = support::testMachineConfig();
};

TEST_F(HostWaitTest, TerminationEndsAWaitForTheCallerWhenTheProgramOpensItsPort) {
  const struct {
    std::string line;
    int signal;
  } cases[] = {
      {"tcp-listen:127.0.0.1:" + std::to_string(support::freeTcpPort()), SIGTERM},
      {"pty:" + dir.file("com1"), SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    config.comPorts[0] = c.line;
    ::testing::internal::CaptureStderr();  // the pty line tells its slave
    Outcome outcome = endWaitingProgram(
        config, [] { pc::inb(kCom1LineStatus); }, c.signal);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.exitCode, 128 + c.signal);
    EXPECT_TRUE(outcome.exitProcedureRan);
  }
}

TEST_F(HostWaitTest, TerminationEndsADosReadOrWriteOfAFifoThatNeverMoves) {
  const std::string fifo = dir.file("PCEDOOR.DA0");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::function<void()> body;
    int signal;
  } cases[] = {
      {"a read nobody writes for",
       [&] {
         auto opened = pc::dos().open(fifo, pc::openmode::kRead | pc::openmode::kDenyWrite);
         char buffer[16];
         if (opened.ok()) pc::dos().read(opened.value, buffer, sizeof buffer);
       },
       SIGINT},
      {"a write nobody reads",
       [&] {
         auto opened = pc::dos().open(fifo, pc::openmode::kWrite | pc::openmode::kDenyNone);
         std::vector<char> chunk(kFifoChunk, 'x');
         for (int n = 0; opened.ok() && n < 3; ++n) pc::dos().write(opened.value, chunk.data(), kFifoChunk);
       },
       SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = endWaitingProgram(config, c.body, c.signal);
    EXPECT_EQ(outcome.exitCode, 128 + c.signal);
    EXPECT_TRUE(outcome.exitProcedureRan);
  }
}

}  // namespace
