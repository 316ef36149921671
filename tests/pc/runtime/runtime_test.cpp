/*
 * Checks how a program run ends, whether by returning, halt, a run-time error, a fault or a
 * termination signal, and what the chain of exit procedures does on the way. pc::runProgram() runs
 * a body and returns its exit code, so the checks can follow in the same process. Bodies and exit
 * procedures capture nothing and report through the globals below. A procedure is taken off the
 * chain when it is called, and the chain goes on only if it puts another one back.
 */
#include "pc/board/program_runner.h"
#include "pc/console/screen_text.h"
#include "pc/runtime/runtime.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/video.h"
#include "pc/console/console.h"
#include "pc/io/io.h"

namespace {

// What the exit procedures saw, in the order they ran.
std::vector<std::string> events;
// Each holds what was installed before its own procedure: firstProcedure puts back savedFirst,
// secondProcedure puts back savedSecond.
pc::ExitProcedure savedFirst = nullptr;
pc::ExitProcedure savedSecond = nullptr;

void note(const std::string& event) { events.push_back(event); }

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Globals outlive a test, and the tests compare the whole list.
    events.clear();
    savedFirst = savedSecond = nullptr;
    support::startTestMachine();
  }
  void TearDown() override { pc::shutDownMachine(); }

  static bool screenShows(const std::string& text) {
    return pc::screenText(pc::video()).find(text) != std::string::npos;
  }
};

// Two chained procedures, each putting back the one it replaced.
void firstProcedure() {
  // Error and code are read as the procedure runs, so the notes show what an earlier procedure in
  // the chain has changed.
  note("first error=" + std::to_string(pc::pendingRunError()) + " code=" + std::to_string(pc::exitCode()));
  pc::setExitProcedure(savedFirst);
}
void secondProcedure() {
  note("second error=" + std::to_string(pc::pendingRunError()) + " code=" + std::to_string(pc::exitCode()));
  pc::setExitProcedure(savedSecond);
}
void installBoth() {
  // Each predecessor has to be read before it is replaced. Here savedFirst becomes null and
  // savedSecond becomes firstProcedure, so the second procedure runs first, hands over to the
  // first, and the null ends the chain.
  savedFirst = pc::exitProcedure();
  pc::setExitProcedure(firstProcedure);
  savedSecond = pc::exitProcedure();
  pc::setExitProcedure(secondProcedure);
}

TEST_F(RuntimeTest, HaltRunsTheChainLatestFirstAndReturnsTheCode) {
  int code = pc::runProgram([] {
    installBoth();
    pc::halt(7);
    // halt() does not return, so this note must be missing from the list.
    note("after halt");
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(events, (std::vector<std::string>{"second error=0 code=7", "first error=0 code=7"}));
  EXPECT_EQ(pc::exitProcedure(), nullptr);
}

TEST_F(RuntimeTest, ABodyThatReturnsEndsWithCodeZeroAndStillRunsTheChain) {
  EXPECT_EQ(pc::runProgram(installBoth), 0);
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(RuntimeTest, AProcedureThatDoesNotPutBackItsPredecessorEndsTheChain) {
  int code = pc::runProgram([] {
    savedFirst = pc::exitProcedure();
    pc::setExitProcedure(firstProcedure);
    // Replaces firstProcedure without saving it and puts nothing back when it runs, so
    // firstProcedure leaves no note.
    pc::setExitProcedure([] { note("breaks the chain"); });
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"breaks the chain"}));
}

void haltingProcedure() {
  note("halting");
  // Has to come before halt(), which does not return; after it, the chain would end here.
  pc::setExitProcedure(savedSecond);
  pc::halt(42);
  note("after halt in procedure");
}

TEST_F(RuntimeTest, HaltInAProcedureEndsOnlyThatProcedure) {
  int code = pc::runProgram([] {
    savedFirst = pc::exitProcedure();
    pc::setExitProcedure(firstProcedure);
    savedSecond = pc::exitProcedure();
    pc::setExitProcedure(haltingProcedure);
    pc::halt(3);
  });
  // The 42 from the procedure replaces the 3 from the body, and firstProcedure still runs and sees
  // the new code.
  EXPECT_EQ(code, 42);
  EXPECT_EQ(events, (std::vector<std::string>{"halting", "first error=0 code=42"}));
}

TEST_F(RuntimeTest, ExitCodeIsItsLowByte) {
  // 0x107 is 256 + 7, which leaves 7; -1 has all its low bits set, which gives 255; and 300 - 256
  // leaves 44.
  EXPECT_EQ(pc::runProgram([] { pc::halt(0x107); }), 7);
  EXPECT_EQ(pc::runProgram([] { pc::halt(-1); }), 255);
  EXPECT_EQ(pc::runProgram([] { pc::setExitCode(300); }), 300 & 0xFF);
}

TEST_F(RuntimeTest, RunErrorIsTheExitCodeAndIsReported) {
  int code = pc::runProgram([] {
    installBoth();
    // The number becomes both the pending error and the exit code before the chain starts, since
    // both procedures already read 201.
    pc::runError(201);
  });
  EXPECT_EQ(code, 201);
  EXPECT_EQ(events, (std::vector<std::string>{"second error=201 code=201", "first error=201 code=201"}));
  EXPECT_TRUE(screenShows("Runtime error 201."));
}

TEST_F(RuntimeTest, ClearedRunErrorIsNotReportedAndTheProcedureSetsTheCode) {
  int code = pc::runProgram([] {
    pc::setExitProcedure([] {
      note("handled " + std::to_string(pc::pendingRunError()));
      // The report is made only after the chain has run, so clearing the error here keeps the
      // message off the screen.
      pc::clearRunError();
      pc::setExitCode(0);
    });
    pc::runError(204);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"handled 204"}));
  EXPECT_EQ(pc::pendingRunError(), 0);
  EXPECT_FALSE(screenShows("Runtime error"));
}

TEST_F(RuntimeTest, CheckIoEndsOnlyOnAnError) {
  int code = pc::runProgram([] {
    pc::checkIo(0);
    note("went on");
    // A result of 0 lets the body go on; this 2 becomes a run-time error of the same number, and
    // the call does not return.
    pc::checkIo(2);
    note("after the failed check");
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(pc::pendingRunError(), 2);
  EXPECT_EQ(events, (std::vector<std::string>{"went on"}));
}

struct FaultCase {
  int signal;
  int error;
};

TEST_F(RuntimeTest, FaultSignalsBecomeRunTimeErrorsAndTheChainStillRuns) {
  // Static, so that the lambda can read it without a capture.
  static int faultSignal = 0;
  for (const FaultCase& c : {FaultCase{SIGFPE, 200}, FaultCase{SIGSEGV, 204}, FaultCase{SIGILL, 207}}) {
    events.clear();
    faultSignal = c.signal;
    int code = pc::runProgram([] {
      installBoth();
      std::raise(faultSignal);
      note("after the fault");
    });
    std::string seen = "error=" + std::to_string(c.error) + " code=" + std::to_string(c.error);
    EXPECT_EQ(code, c.error) << c.signal;
    EXPECT_EQ(events, (std::vector<std::string>{"second " + seen, "first " + seen})) << c.signal;
  }
}

TEST_F(RuntimeTest, AFaultInAProcedureEndsOnlyThatProcedure) {
  int code = pc::runProgram([] {
    savedFirst = pc::exitProcedure();
    pc::setExitProcedure(firstProcedure);
    savedSecond = pc::exitProcedure();
    pc::setExitProcedure([] {
      // Put back before the fault, because nothing after the raise runs. The body itself returned
      // normally, so the 200 that firstProcedure sees comes from this procedure.
      pc::setExitProcedure(savedSecond);
      std::raise(SIGFPE);
      note("after the fault in a procedure");
    });
  });
  EXPECT_EQ(code, 200);
  EXPECT_EQ(events, (std::vector<std::string>{"first error=200 code=200"}));
}

TEST_F(RuntimeTest, TerminationSignalEndsTheProgramAtTheNextDeliveryPoint) {
  int code = pc::runProgram([] {
    installBoth();
    std::raise(SIGTERM);
    // Raising SIGTERM does not stop the body at once; it runs on until deliver(), which does not
    // return.
    note("before delivery");
    pc::deliver();
    note("after delivery");
  });
  // 128 + 15, the usual exit code for an end by SIGTERM. It is not a run-time error, so the
  // procedures see error 0.
  EXPECT_EQ(code, 143);
  EXPECT_EQ(events, (std::vector<std::string>{"before delivery", "second error=0 code=143", "first error=0 code=143"}));
}

TEST_F(RuntimeTest, HandlersAreGoneAfterTheRun) {
  EXPECT_EQ(pc::runProgram([] {}), 0);
  struct sigaction action {};
  // With a null new action the call only reads the present one.
  sigaction(SIGTERM, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

}  // namespace
