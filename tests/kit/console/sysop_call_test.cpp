// The sysop's keys during a call on a loopback line: what reaches the
// caller, how the call ends, what the drop file holds afterwards, and the
// caller's bytes never acting as hot keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/tick_timer.h"
#include "host_files.h"
#include "kit/console/hot_keys.h"
#include "kit/core/caller_io.h"
#include "kit/core/door_state.h"
#include "kit/core/key_wait.h"
#include "kit/core/startup.h"
#include "kit/core/units.h"
#include "machine_harness.h"
#include "pc/chips/clock.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/memory.h"
#include "pc/chips/video.h"
#include "pc/io/io.h"
#include "pc/lines/line.h"
#include "pc/lines/loopback.h"
#include "pc/runtime/runtime.h"

namespace {

constexpr int64_t kSecond = 1000;  // MachineRun::press counts milliseconds
// The loopback line is scheduled in microseconds of the machine's clock while key presses take
// milliseconds, so the helpers below multiply by this.
constexpr int64_t kMicrosPerMilli = 1000;
constexpr uint8_t kShift = pc::shift::kLeftShift;
// The caller's key that ends the door's loop.
constexpr char kDoorEnds = 'x';
// Differs from the codes 0, 1 and 99 that the kit ends with in these tests, so this value shows
// that the door's own loop ended the run.
constexpr int kDoorEndCode = 42;

// A character byte of 0 marks a key known by its scan code alone; the third field is the shift
// state held with it.
pc::Keystroke shifted(uint8_t scanCode) { return {0, scanCode, kShift}; }
pc::Keystroke alt(uint8_t scanCode) { return {0, scanCode, pc::shift::kAlt}; }

// Kept outside the fixture so that the door's lambda can fill it without capturing it and the test
// can read it after the halt. runDoor empties it first.
std::vector<uint8_t> doorKeys;

// A test queues key presses, caller bytes and a carrier drop at times counted from the start, then
// calls runDoor, which plays them all and returns the exit code. Queue everything before that
// call, and read the line, the screen and the drop file after it.
class SysopCallTest : public ::testing::Test {
 protected:
  // Must stay above run, whose initialiser uses dir.path(): members are built in the order they
  // are declared.
  support::TempDir dir;
  // Shared with the machine's configuration, which holds the same line, so the test can still ask
  // what was sent and how often it was hung up once the run is over.
  std::shared_ptr<pc::LoopbackLine> line = std::make_shared<pc::LoopbackLine>();
  support::MachineRun run{dir.path()};

  void SetUp() override {
    // These are the starting values the expectations count from: 30 minutes and security level
    // 100.
    support::writeDropFile(dir, 0, [](kit::DropFileRecord& record) {
      record.setByteAt(kit::DropFileRecord::kComPort, 1);
      record.setFlagAt(kit::DropFileRecord::kAnsi, true);
      record.setMinutesLeft(30);
      record.setSecurityLevel(100);
      record.setWordAt(kit::DropFileRecord::kScreenLength, 24);
    });
    support::writeHostConfig(dir, 0, [&](kit::HostConfigRecord& config) {
      // The directory where the tests write CHATSTART.ASC, CHATEND.ASC and LOCKOUT.ASC, so the kit
      // finds them as display files.
      config.setStringAt(kit::HostConfigRecord::kDisplayDirectory, kit::HostConfigRecord::kDirectoryLimit,
                         dir.path() + "/");
      // Comes back in the farewell text that the Alt-Q case expects.
      config.setStringAt(kit::HostConfigRecord::kBoardName, kit::HostConfigRecord::kNameLimit, "Keld BBS");
      // Bright yellow for the sysop and bright cyan for the caller. The chat test finds them both
      // as sequences on the line and as attributes on the screen.
      config.setStringAt(kit::HostConfigRecord::kChatSysopColour, kit::HostConfigRecord::kColourLimit,
                         "\x1B[0;1;33m");
      config.setStringAt(kit::HostConfigRecord::kChatCallerColour, kit::HostConfigRecord::kColourLimit,
                         "\x1B[0;1;36m");
    });
    // Index 0 is COM port 1, the port number written to the drop file above.
    run.config.comLines[0] = line;
  }

  // Turns an offset into a moment of the machine's clock: 10 * kSecond is 10,000 ms, so 10,000,000
  // microseconds after the start. The start is read when this is called, so a test that changes
  // run.config.clock must do so first.
  void callerSends(int64_t afterMillis, std::string_view bytes) {
    line->peerSendsAt(run.config.clock.startLocalMicros + afterMillis * kMicrosPerMilli, bytes);
  }
  void callerHangsUp(int64_t afterMillis) {
    line->dropCarrierAt(run.config.clock.startLocalMicros + afterMillis * kMicrosPerMilli);
  }

  // The door: takes keys until the caller's kDoorEnds; Alt-Z hands its
  // file to the sender given, if any.
  int runDoor(kit::FileSender sender = nullptr) {
    doorKeys.clear();
    // The lambda has no return: it ends through pc::halt, here or inside the kit, and run.run
    // hands back the exit code.
    return run.run([sender] {
      kit::initialiseUnits();
      kit::initHotKeys();
      // The sender goes in after initHotKeys and before start-up, so it is in place before the
      // first key is read.
      if (sender != nullptr) kit::setFileSender(sender);
      kit::kitStartUp();
      for (;;) {
        // The sysop's keys take effect while the door waits here. Only what getKey returns counts
        // as the door's input, which is why doorKeys shows whether a hot key leaked through.
        const uint8_t key = kit::getKey();
        if (key == kDoorEnds) pc::halt(kDoorEndCode);
        doorKeys.push_back(key);
      }
    });
  }

  // Spaces the keys one millisecond apart to keep their order: "SEND.ZIP\r" from 2000 ms is nine
  // keys, the last at 2008 ms.
  void sysopTypes(int64_t afterMillis, std::string_view text) {
    for (char ch : text) run.press(afterMillis++, support::keys::character(ch));
  }

  // Reads the record back from disk, so the tests see what was written at the end and not the
  // state in memory.
  kit::DropFileRecord dropFileAfter() const { return support::readDropFileRecord(dir, 0); }
  bool callerSaw(std::string_view text) const { return line->sent().find(text) != std::string::npos; }
};

// Up adds one minute and Right five, so 30 + 1 + 1 + 5 gives 37. PgUp adds five to the level, 100
// to 105, while Insert and Delete set the two flags.
TEST_F(SysopCallTest, TheSysopsChangesReachTheDropFile) {
  run.press(1 * kSecond, shifted(72));  // Up
  run.press(2 * kSecond, shifted(72));
  run.press(3 * kSecond, shifted(77));  // Right
  run.press(4 * kSecond, shifted(73));  // PgUp
  run.press(5 * kSecond, shifted(82));  // Insert
  run.press(6 * kSecond, shifted(83));  // Delete
  // The same scan code as the shifted Right above, without the shift state: it must reach the door
  // as kRight and leave the minutes alone.
  run.press(7 * kSecond, {0, 77, 0});   // plain Right: the door's
  callerSends(10 * kSecond, std::string(1, kDoorEnds));
  EXPECT_EQ(runDoor(), kDoorEndCode);
  EXPECT_EQ(doorKeys, std::vector<uint8_t>{kit::key::kRight});
  const kit::DropFileRecord drop = dropFileAfter();
  EXPECT_EQ(drop.minutesLeft(), 37);
  EXPECT_EQ(drop.securityLevel(), 105);
  EXPECT_TRUE(drop.vip());
  EXPECT_TRUE(drop.kill());
}

TEST_F(SysopCallTest, TheCallersBytesAreOrdinaryDoorInput) {
  // An F1 sequence, Alt-like and key-code bytes, a cursor sequence.
  callerSends(1 * kSecond, "\x1BOP");
  callerSends(2 * kSecond, "\xAE\xBB\x90\xA6\xA3");
  callerSends(3 * kSecond, "\x1B[A");
  callerSends(4 * kSecond, std::string(1, kDoorEnds));
  EXPECT_EQ(runDoor(), kDoorEndCode);
  // The Esc that opens "\x1BOP" is dropped and its letters pass through, the high bytes arrive
  // unchanged, and the cursor sequence becomes one kUp. The checks below show that none of it
  // opened a page, hung up or changed the level.
  EXPECT_EQ(doorKeys, (std::vector<uint8_t>{'O', 'P', 0xAE, 0xBB, 0x90, 0xA6, 0xA3, kit::key::kUp}));
  EXPECT_FALSE(kit::doorState().barVisible);
  EXPECT_EQ(line->hangUps(), 0);
  EXPECT_EQ(dropFileAfter().securityLevel(), 100);
}

TEST_F(SysopCallTest, StatusPagesNeverReachTheCaller) {
  run.press(1 * kSecond, {0, 59, 0});  // F1
  run.press(2 * kSecond, {0, 60, 0});  // F2
  run.press(3 * kSecond, shifted(73));
  run.press(4 * kSecond, {0, 68, 0});  // F10
  callerSends(5 * kSecond, std::string(1, kDoorEnds));
  EXPECT_EQ(runDoor(), kDoorEndCode);
  // Compared with the empty string and not searched for a text, so a single stray byte, even a
  // cursor move, fails the test.
  EXPECT_EQ(line->sent(), "");
}

TEST_F(SysopCallTest, ChatCarriesBothSidesInTheirColours) {
  dir.write("CHATSTART.ASC", "Chat begins\r\n");
  dir.write("CHATEND.ASC", "\r\nChat ends");
  run.press(1 * kSecond, alt(46));  // Alt-C
  run.press(2 * kSecond, support::keys::character('h'));
  run.press(2 * kSecond + 10, support::keys::character('i'));
  callerSends(3 * kSecond, "yo\r");
  callerSends(4 * kSecond, "\x1B");
  callerSends(6 * kSecond, std::string(1, kDoorEnds));
  EXPECT_EQ(runDoor(), kDoorEndCode);
  // A side's colour goes out before each of its characters, even when the colour has not changed.
  // The caller's return is sent as \r\n, then the colour and \r once more. The caller's Esc is
  // echoed too, and then ends the chat, so the x at six seconds reaches the door.
  EXPECT_EQ(line->sent(),
            "Chat begins\r\n"
            "\x1B[0;1;33mh\x1B[0;1;33mi"
            "\x1B[0;1;36my\x1B[0;1;36mo\r\n\x1B[0;1;36m\r"
            "\x1B[0;1;36m\x1B"
            "\r\nChat ends\r\n");  // a display file's last line ends
  EXPECT_EQ(doorKeys, std::vector<uint8_t>{}) << "chat's keys stay in chat";
  // Row 1 lies under "Chat begins" and holds h, i, y, o from column 0. Column 0 is the sysop's h
  // in bright yellow, column 2 the caller's y in bright cyan.
  EXPECT_EQ(pc::video().attrAt(0, 1), 0x0E);
  EXPECT_EQ(pc::video().attrAt(2, 1), 0x0B);
}

struct EndCase {
  const char* name;
  uint8_t altScan;
  const char* lockoutScreen;  // nullptr: none in the directory
  int exitCode;
  int hangUps;
  std::vector<std::string> callerSees;
  uint16_t level;
};

class SysopEndsTheCall : public SysopCallTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(SysopEndsTheCall, WithItsTextsExitCodeAndLine) {
  const EndCase& c = GetParam();
  if (c.lockoutScreen != nullptr) dir.write("LOCKOUT.ASC", c.lockoutScreen);
  // One minute is added before the call is ended, so the 31 below proves that earlier changes are
  // saved on every one of these ways out.
  run.press(1 * kSecond, shifted(72));
  run.press(2 * kSecond, alt(c.altScan));
  // A backstop: if the key did not end the call, the door would stop with 42 and fail the exit
  // code check instead of looping on.
  callerSends(60 * kSecond, std::string(1, kDoorEnds));
  EXPECT_EQ(runDoor(), c.exitCode);
  EXPECT_EQ(line->hangUps(), c.hangUps);
  for (const std::string& text : c.callerSees) EXPECT_TRUE(callerSaw(text)) << text << "\n" << line->sent();
  const kit::DropFileRecord drop = dropFileAfter();
  EXPECT_EQ(drop.securityLevel(), c.level);
  EXPECT_EQ(drop.minutesLeft(), 31);
}

// Alt-Q leaves with 1 and keeps the line up, the other keys leave with 0 and hang up once. Only
// the lockout sets the level to 0, and it does so even when its screen is absent.
INSTANTIATE_TEST_SUITE_P(
    Keys, SysopEndsTheCall,
    ::testing::Values(EndCase{"AltQ",
                              16,
                              nullptr,
                              1,
                              0,
                              {"\x1B[2J\a\r\nThe Sysop is throwing you uut of the door!\r\nStandby as "
                               "control returns to Keld BBS\r\n"
                               "5 4 3 2 1 Poff!"},
                              100},
                      EndCase{"AltL", 38, "You are locked out.", 0, 1, {"You are locked out."}, 0},
                      EndCase{"AltLWithoutItsScreen", 38, nullptr, 0, 1, {}, 0},
                      EndCase{"AltH", 35, nullptr, 0, 1, {}, 100}),
    [](const auto& info) { return info.param.name; });

TEST_F(SysopCallTest, ACallerWhoHangsUpInChatLeavesTheChangesInTheDropFile) {
  run.press(1 * kSecond, shifted(73));
  run.press(2 * kSecond, alt(46));
  run.press(3 * kSecond, support::keys::character('h'));
  callerHangsUp(4 * kSecond);
  EXPECT_EQ(runDoor(), 99);
  EXPECT_EQ(dropFileAfter().securityLevel(), 105);
}

TEST_F(SysopCallTest, ACallerWhoHangsUpInTheCountdownEndsTheCallAsCarrierLoss) {
  run.press(1 * kSecond, shifted(82));
  run.press(2 * kSecond, alt(16));
  // Half a second into the countdown, so its last word is never sent and the code is 99 for the
  // lost carrier, not the 1 of a finished Alt-Q.
  callerHangsUp(2 * kSecond + 500);
  EXPECT_EQ(runDoor(), 99);
  EXPECT_FALSE(callerSaw("Poff!"));
  EXPECT_TRUE(dropFileAfter().vip());
}

TEST_F(SysopCallTest, TheEndLeavesTheTallScreen) {
  run.press(1 * kSecond, shifted(79));  // End
  run.press(2 * kSecond, alt(35));
  EXPECT_EQ(runDoor(), 0);
  // Shift-End had switched to the tall screen; the program must hand back 25 rows.
  EXPECT_EQ(pc::video().rows(), 25);
}

// The sysop sends a file that takes 80 seconds to a caller with one minute
// left: the limit passes during the transfer, and the first look after it
// ends the call, writing back a count that stops at 0.
void eightySecondTransfer(std::string_view) {
  for (int second = 0; second < 80; ++second) comm::delayMs(1000);
}

TEST_F(SysopCallTest, ATransferAcrossTheTimeLimitEndsTheCallAfterIt) {
  support::writeDropFile(dir, 0, [](kit::DropFileRecord& record) {
    record.setByteAt(kit::DropFileRecord::kComPort, 1);
    record.setMinutesLeft(1);
  });
  dir.write("SEND.ZIP", "zip");
  // Set before callerSends, which works out its moment from this start.
  run.config.clock = pc::ClockConfig::virtualAt(1995, 3, 7, 17, 30, 50);
  run.press(1 * kSecond, alt(44));  // Alt-Z
  sysopTypes(2 * kSecond, "SEND.ZIP\r");
  // The transfer starts just after 2 s and ends near 82 s, well past the single minute. This key
  // at 200 s is reached only if the limit failed to end the call, and would then give 42.
  callerSends(200 * kSecond, std::string(1, kDoorEnds));
  EXPECT_EQ(runDoor(eightySecondTransfer), 0);
  EXPECT_TRUE(callerSaw("Your time limit has expired, please call back tomorrow.")) << line->sent();
  EXPECT_EQ(line->hangUps(), 1);
  EXPECT_EQ(dropFileAfter().minutesLeft(), 0);
}

// A caller who hangs up while the sysop's file-name prompt is open ends the
// call at once, not when someone answers the prompt.
class HangUpInThePrompt : public SysopCallTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(HangUpInThePrompt, EndsTheCallWith99AndTheDropFileWritten) {
  // An Esc that would close the prompt ten minutes in. Were the hang-up noticed only then, the run
  // would end at or after this time and the comparison below would fail.
  constexpr int64_t kEscapeAfter = 600 * kSecond;
  run.press(1 * kSecond, shifted(73));  // PgUp
  run.press(2 * kSecond, alt(GetParam()));
  // No return follows, so the prompt is still open when the carrier drops a second later.
  sysopTypes(3 * kSecond, "HALF");
  callerHangsUp(4 * kSecond);
  run.press(kEscapeAfter, support::keys::character(27));
  EXPECT_EQ(runDoor(), 99);
  const int64_t endedAtMillis = (pc::clock().localMicros() - run.config.clock.startLocalMicros) / kMicrosPerMilli;
  EXPECT_LT(endedAtMillis, kEscapeAfter);
  EXPECT_NE(run.screen().find("No carrier..., Exiting with error level 99."), std::string::npos) << run.screen();
  EXPECT_EQ(dropFileAfter().securityLevel(), 105);
}

INSTANTIATE_TEST_SUITE_P(Prompts, HangUpInThePrompt, ::testing::Values(uint8_t{20}, uint8_t{44}),
                         [](const auto& info) { return info.param == 20 ? "AltT" : "AltZ"; });

}  // namespace
