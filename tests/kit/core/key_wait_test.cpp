// The key wait in local mode: the caller's minutes left, the inactivity
// warning and end, and the time-limit warning and end.
#include "kit/core/key_wait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/core/door_state.h"
#include "local_kit.h"
#include "machine_harness.h"
#include "pc/chips/clock.h"
#include "pc/runtime/crt.h"
#include "screen_rows.h"

namespace {

using support::screenRow;

constexpr int64_t kSecond = 1000;  // MachineRun::press counts milliseconds
// Columns count from 1, so text that starts in column 10 has nine blanks before it; kIndent holds
// those nine.
constexpr int kCursorColumn = 10;
// A warning is written on the line above, from the cursor's column on.
const std::string kIndent(kCursorColumn - 1, ' ');

// The count is the allowance less the clock minutes since the start. From 17:30 with 10 minutes,
// 17:35:59 is five minutes on and leaves 5, and 17:36:00 leaves 4.
TEST(MinutesLeftTest, CountsWholeClockMinutesFromTheStart) {
  struct Case {
    const char* name;
    uint16_t startHour, startMinute;
    int16_t limit;
    int day, hour, minute, second;  // now, in March 1995
    int16_t left;
  };
  // In the 22:50 rows the start is minute 1370 of the day and midnight is minute 0, so an
  // allowance of 20 gives 20 + 1370 = 1390. With 32000 the sum would be 33370, which is held at
  // 32767, the highest int16_t.
  const Case cases[] = {
      {"after midnight from 23:50", 23, 50, 20, 8, 0, 5, 0, 5},
      {"run out before midnight from 22:50 stops at 0", 22, 50, 20, 7, 23, 59, 0, 0},
      {"one minute, three minutes on, stops at 0", 17, 30, 1, 7, 17, 33, 0, 0},
      {"given already spent stays as given", 17, 30, -5, 7, 17, 40, 0, -5},
      {"the lowest allowance does not wrap", 17, 30, -32768, 7, 17, 33, 0, -32768},
      {"a count past the highest does not wrap", 22, 50, 32000, 8, 0, 0, 0, 32767},
      {"after midnight from 22:50 jumps upward", 22, 50, 20, 8, 0, 0, 0, 1390},
      {"seconds ignored", 17, 30, 10, 7, 17, 35, 59, 5},
      {"drop at the full minute", 17, 30, 10, 7, 17, 36, 0, 4},
  };
  support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a machine of its own, because the clock's start is part of the configuration
    // and has to be set before startMachine.
    support::MachineRun run{dir.path()};
    run.config.clock = pc::ClockConfig::virtualAt(1995, 3, c.day, c.hour, c.minute, c.second);
    run.startMachine();
    support::initialiseLocalKit();
    kit::DoorState& state = kit::doorState();
    state.startHour = c.startHour;
    state.startMinute = c.startMinute;
    state.timeLimitMinutes = c.limit;
    EXPECT_EQ(kit::minutesLeft(), c.left);
  }
}

// The run is a member so that a test can queue key presses, timed from the start of the run,
// before waitKeys starts the program.
class KeyWaitTest : public ::testing::Test {
 protected:
  support::TempDir dir;
  support::MachineRun run{dir.path()};

  // What one program run of waits saw.
  struct Outcome {
    // These defaults remain when the program ends inside its first wait: no keys, cursor 0,0 and
    // no time waited. Only exitCode is then filled in.
    int exitCode = -1;
    std::vector<uint8_t> keys;
    int cursorColumn = 0, cursorRow = 0;
    int64_t waitedMillis = 0;
  };

  // Runs waits (one per cursor row given) with the cursor put at
  // kCursorColumn of that row before each; the call started at 17:30 with the given
  // minutes.
  Outcome waitKeys(std::vector<int> cursorRows, bool timeLimitChecking, int16_t minutes) {
    Outcome outcome;
    // The outcome is captured by reference, so what was recorded before the program ended is still
    // there for the test.
    outcome.exitCode = run.run([&] {
      support::initialiseLocalKit();
      kit::DoorState& state = kit::doorState();
      state.timeLimitChecking = timeLimitChecking;
      state.startHour = 17;
      state.startMinute = 30;
      state.timeLimitMinutes = minutes;
      const int64_t start = pc::clock().localMicros();
      for (int row : cursorRows) {
        pc::crt().gotoXY(kCursorColumn, row);
        // When the wait ends the call, waitKey does not return and nothing is added, so an empty
        // key list means that the first wait ended the program.
        outcome.keys.push_back(kit::waitKey());
        outcome.cursorColumn = pc::crt().whereX();
        outcome.cursorRow = pc::crt().whereY();
      }
      // The clock counts microseconds, and the tests compare milliseconds.
      outcome.waitedMillis = (pc::clock().localMicros() - start) / 1000;
    });
    return outcome;
  }
};

TEST_F(KeyWaitTest, InactivityWarningGoesOnTheLineAboveAndTheCursorReturns) {
  // The warning promises 60 more seconds of a three-minute limit, so it comes at 120 seconds. A
  // key at 125 falls after the warning and before the end at 180.
  run.press(125 * kSecond, support::keys::character('k'));
  Outcome outcome = waitKeys({5}, false, 60);
  EXPECT_EQ(outcome.exitCode, 0);
  // The cursor and screen checks below mean something only if the wait returned its key.
  ASSERT_EQ(outcome.keys, std::vector<uint8_t>{'k'});
  EXPECT_EQ(screenRow(4), kIndent + "Warning: Inactivity timeout in 60 sec.");
  EXPECT_EQ(outcome.cursorColumn, kCursorColumn);
  EXPECT_EQ(outcome.cursorRow, 5);
}

TEST_F(KeyWaitTest, KeyBeforeTheWarningIsReturnedAtOnce) {
  run.press(60 * kSecond, support::keys::character('k'));
  Outcome outcome = waitKeys({5}, false, 60);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.keys, std::vector<uint8_t>{'k'});
  EXPECT_EQ(screenRow(4), "");
  // The press is at 60 seconds, so this allows the wait less than one second to notice it.
  EXPECT_LT(outcome.waitedMillis, 61 * kSecond);
}

// No key is queued, so the inactivity limit is what ends the run. The end is an ordinary one with
// exit code 0, which is why the test also looks for the screen file and the message.
TEST_F(KeyWaitTest, InactivityEndsTheCallAfterThreeMinutes) {
  dir.write("TIMEOUT.ASC", "Timed out\r\n");
  Outcome outcome = waitKeys({5}, false, 60);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.keys.empty());
  const std::string screen = run.screen();
  EXPECT_NE(screen.find("Timed out"), std::string::npos) << screen;
  // The match stops at the tens of the seconds, so the last digit may differ.
  EXPECT_NE(screen.find("TESSEL: Inactivity occured at 17:33:0"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" on Tuesday March 7, 1995."), std::string::npos) << screen;
}

// Each row ends with exit code 0, whether the key came back or the time ran out. The returned key,
// the warning row and the expiry message tell the two apart.
TEST_F(KeyWaitTest, TimeLimitWarnsAtTwoMinutesAndEndsAtZeroOnlyWhenChecked) {
  struct Case {
    const char* name;
    bool checking;
    int16_t minutes;  // at 17:30 the call has exactly these left
    int exitCode;
    std::string rowFour;
    bool keyReturned;
  };
  const Case cases[] = {
      {"two minutes, checked", true, 2, 0, kIndent + "Warning: Less then 2 minutes remaining for this call.",
       true},
      {"two minutes, unchecked", false, 2, 0, "", true},
      {"no minutes, checked", true, 0, 0, "", false},
      {"no minutes, unchecked", false, 0, 0, "", true},
      {"minutes below 0, checked", true, -5, 0, "", false},
      {"minutes below 0, unchecked", false, -5, 0, "", true},
      {"lowest minutes, checked", true, -32768, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh run replaces the last one, whose program has already ended. It must come before
    // press, because the queued keys belong to the run.
    run = support::MachineRun{dir.path()};
    // The key comes one second into the wait. A checked call with no minutes left ends without
    // returning it, while the other rows get it back.
    run.press(kSecond, support::keys::character('k'));
    Outcome outcome = waitKeys({5}, c.checking, c.minutes);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.keys.size(), c.keyReturned ? 1u : 0u);
    EXPECT_EQ(screenRow(4), c.rowFour);
    const bool expired =
        run.screen().find("Your time limit has expired, please call back tomorrow.") != std::string::npos;
    // Exactly 0 minutes already counts as expired, and without checking even a negative allowance
    // does not end the call.
    EXPECT_EQ(expired, c.checking && c.minutes <= 0);
  }
}

// Both waits take place in one program with two minutes left, at one and two seconds in. The first
// warns on row 4; a repeated warning would appear on row 9, above the second cursor row.
TEST_F(KeyWaitTest, TwoMinuteWarningComesOncePerCall) {
  run.press(kSecond, support::keys::character('a'));
  run.press(2 * kSecond, support::keys::character('b'));
  Outcome outcome = waitKeys({5, 10}, true, 2);
  EXPECT_EQ(outcome.keys, (std::vector<uint8_t>{'a', 'b'}));
  EXPECT_EQ(screenRow(4), kIndent + "Warning: Less then 2 minutes remaining for this call.");
  EXPECT_EQ(screenRow(9), "");
  EXPECT_EQ(outcome.cursorColumn, kCursorColumn);
  EXPECT_EQ(outcome.cursorRow, 10);
}

// Local keys the test's hot-key handler was handed; it takes 'h' for itself.
std::vector<uint8_t> handedKeys;
// Returning true keeps the key from the waiting program, and false lets it through. Each key is
// recorded first, so handedKeys shows what was offered and not just what was taken.
bool takeH(uint8_t& key) {
  handedKeys.push_back(key);
  return key == 'h';
}

// The first 'h' is offered and taken, so the first wait goes on until 'k', which is offered and
// passed on. After initKeyWait the handler is gone, and the second 'h' is returned without being
// offered.
TEST_F(KeyWaitTest, LocalKeysGoToTheInstalledHotKeysFirstUntilTheKeyWaitStartsAfresh) {
  // The list outlives a single test, so it is emptied first.
  handedKeys.clear();
  run.press(kSecond, support::keys::character('h'));
  run.press(2 * kSecond, support::keys::character('k'));
  run.press(3 * kSecond, support::keys::character('h'));
  std::vector<uint8_t> keys;
  run.run([&] {
    support::initialiseLocalKit();
    kit::setSysopKeyHandler(takeH);
    keys.push_back(kit::waitKey());
    kit::initKeyWait();
    keys.push_back(kit::waitKey());
  });
  EXPECT_EQ(keys, (std::vector<uint8_t>{'k', 'h'}));
  EXPECT_EQ(handedKeys, (std::vector<uint8_t>{'h', 'k'}));
}

}  // namespace
