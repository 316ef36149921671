/*
 * Checks the simulated PC as a program sees it: time, keyboard, video BIOS and BIOS data area,
 * then the settings read from the environment, and last the count that paces looks at the host.
 * Most tests run on a virtual clock, which moves when a test advances it or when a machine call
 * such as idle() or a repeated keyboard test lets time pass, so times can be compared exactly to
 * the microsecond. The machine is global: a test resets it with a configuration, works through
 * free functions and shuts it down at the end.
 */
#include "pc/board/machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "pc/bios/data_area.h"
#include "pc/board/power_on.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/video.h"
#include "pc/host/program_end.h"
#include "pc/host/termination.h"
#include "pc/runtime/crt.h"

namespace {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { start(false); }
  void TearDown() override { pc::shutDownMachine(); }

  // Tests call this again in mid-test for another adapter or time of day; the reset replaces the
  // running machine without a shutdown first. The fixed date and time make tick counts the same on
  // every run.
  static void start(bool mono, int hour = 17, int minute = 30, int second = 5) {
    pc::MachineConfig config;
    config.console = pc::MachineConfig::ConsoleKind::headless;
    config.clock = pc::ClockConfig::virtualAt(1995, 3, 7, hour, minute, second);
    config.video = mono ? pc::MachineConfig::VideoKind::mono : pc::MachineConfig::VideoKind::vga;
    pc::resetMachine(config);
  }

  static int64_t now() { return pc::clock().localMicros(); }
  static uint32_t biosTicks() { return pc::peekLong(pc::bda::kSegment, pc::bda::kTicks); }

  // Makes one int 10h call and returns the registers as the BIOS left them. The function number is
  // the high byte of ax, so 0x0200 is function 02h, and registers not given are zero.
  static pc::Registers video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    pc::cpu().interrupt(0x10, regs);
    return regs;
  }
};

// The expected time is worked out before the call, since the distance to the next tick changes
// with it. The second and third rounds start exactly on a tick and must still go a whole tick
// further, not stand still.
TEST_F(MachineTest, IdleMovesTheVirtualClockToTheNextTick) {
  for (int i = 0; i < 3; ++i) {
    uint32_t ticks = pc::clock().ticks();
    int64_t expected = now() + pc::clock().microsToNextTick();
    pc::idle();
    EXPECT_EQ(now(), expected);
    EXPECT_EQ(pc::clock().ticks(), ticks + 1);
  }
}

TEST_F(MachineTest, IdleStopsAtAScheduledKey) {
  // Starting on a tick leaves a whole tick of about 54.9 ms ahead, so a key 1 ms away surely comes
  // before the next one. From an arbitrary time the tick might have come first.
  pc::idle();  // now at the start of a tick
  int64_t keyAt = now() + 1000;
  pc::keyboard().schedule(keyAt, {'k', 37});
  pc::idle();
  EXPECT_EQ(now(), keyAt);
  ASSERT_FALSE(pc::keyboard().empty());
  EXPECT_EQ(pc::keyboard().peek()->character, 'k');
  // The next idle goes on to the tick.
  uint32_t ticks = pc::clock().ticks();
  pc::idle();
  EXPECT_EQ(pc::clock().ticks(), ticks + 1);
}

// The two keys are one microsecond apart to test the edge: at one microsecond before its time a
// key is still hidden, and at its time it is there, alone. Advancing the clock does not itself
// bring in a key; deliver() does.
TEST_F(MachineTest, ScheduledKeyAppearsOnceTheClockReachesItsTime) {
  int64_t at = now() + 2'000'000;
  pc::keyboard().schedule(at, {'2', 3});
  pc::keyboard().schedule(at + 1, {'3', 4});
  pc::clock().advance(at - 1 - now());
  pc::deliver();
  EXPECT_TRUE(pc::keyboard().empty());
  EXPECT_FALSE(pc::crt().keyPressed());
  pc::clock().advance(1);
  pc::deliver();
  ASSERT_FALSE(pc::keyboard().empty());
  EXPECT_EQ(pc::keyboard().pop()->character, '2');
  EXPECT_TRUE(pc::keyboard().empty());  // the later key is not due yet
  pc::clock().advance(1);
  // There is no deliver() before this test of the keyboard: keyPressed() takes in a key that has
  // come due by itself.
  EXPECT_TRUE(pc::crt().keyPressed());
}

// Unlike idle(), which stops at a key, this sleep runs its full 100 ms. The key due after 30 ms is
// taken in on the way and waits in the buffer.
TEST_F(MachineTest, SleepLocalTakesInKeysOnTheWay) {
  int64_t start = now();
  pc::keyboard().schedule(start + 30'000, {'x', 45});
  pc::sleepLocal(100'000);
  EXPECT_EQ(now(), start + 100'000);
  EXPECT_FALSE(pc::keyboard().empty());
}

// Nothing in the loop advances the clock, so reading the tick count must itself let time pass, or
// a program waiting on the count would hang. The limit on reads turns such a hang into a failure,
// and the exact first + 1 shows that no tick is skipped.
TEST_F(MachineTest, ALoopOnTheTickCountSeesItAdvance) {
  uint32_t first = biosTicks();
  int reads = 0;
  while (biosTicks() == first && reads < 100'000) ++reads;
  EXPECT_EQ(biosTicks(), first + 1);
  EXPECT_LT(reads, 100'000);
}

// Keyboard tests repeated with nothing between take the time they took on
// the PC; a loop that does anything else between its tests takes none.
TEST_F(MachineTest, OnlyATightPollOfTheKeyboardTakesTime) {
  // The function between the tests is the only difference between the cases, and takesTime says
  // whether 2000 rounds may move the clock at all.
  struct Case {
    const char* name;
    void (*between)();
    bool takesTime;
  };
  const Case cases[] = {
      {"tests alone", [] {}, true},
      {"a port read", [] { pc::inb(0x21); }, false},
      {"a port write", [] { pc::outb(0x80, 0); }, false},
      {"interrupts held and restored", [] { pc::restoreInterrupts(pc::disableInterrupts()); }, false},
      {"a character on the screen", [] { pc::crt().write('.'); }, false},
      {"the cursor moved", [] { pc::crt().gotoXY(1, 1); }, false},
      {"a software interrupt", [] { video(0x0F00); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh machine for each case keeps the polling of one case from counting towards the next.
    start(false);
    int64_t before = now();
    for (int i = 0; i < 2000; ++i) {
      EXPECT_FALSE(pc::crt().keyPressed());
      c.between();
    }
    EXPECT_EQ(now() > before, c.takesTime);
  }
  // Nor do tests that find a key.
  pc::keyboard().push({'k', 37});
  // keyPressed() leaves the key in the buffer, so one pushed key answers all 2000 tests, and none
  // of them may cost time.
  int64_t before = now();
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(pc::crt().keyPressed());
  EXPECT_EQ(now(), before);
}

// So a loop of 2000 tests, as a cursor key's wait for the rest of its
// sequence makes, sees a key arriving a few milliseconds into it.
TEST_F(MachineTest, TightPollSeesAKeyArrivingDuringIt) {
  // 2000 tests take longer than 5 ms but less than 200 ms, so the first two keys are seen and the
  // third is not.
  for (int64_t afterMillis : {1, 5, 200}) {
    SCOPED_TRACE(afterMillis);
    start(false);
    const int64_t keyAt = now() + afterMillis * 1000;
    pc::keyboard().schedule(keyAt, {'[', 26});
    // The count starts at 1 for the test made in the loop's condition. If no key comes it runs up
    // to 2000, which is how the next line tells a key from giving up.
    int tests = 1;
    while (!pc::crt().keyPressed() && tests < 2000) ++tests;
    const bool seen = tests < 2000;
    EXPECT_EQ(seen, afterMillis < 200);
    // The time stops at the key, as the idle call does.
    if (seen) {
      EXPECT_EQ(now(), keyAt);
    }
  }
}

// The steps add up: nothing, a microsecond, about one tick, a second and an hour. From 17:30:05
// they end shortly after 18:30, so the count does not wrap.
TEST_F(MachineTest, BiosTickCountAgreesWithTheClock) {
  for (int64_t step : {0LL, 1LL, 54'925LL, 1'000'000LL, 3'600'000'000LL}) {
    pc::clock().advance(step);
    EXPECT_EQ(biosTicks(), pc::clock().ticks()) << step;
  }
  // The count is stored low word first, so a program that reads just a word at the same address
  // gets the low 16 bits.
  EXPECT_EQ(pc::peekWord(pc::bda::kSegment, pc::bda::kTicks), pc::clock().ticks() & 0xFFFF);
}

// At 18.2 ticks a second, one second before midnight leaves about 18 ticks, hence the margin of
// 20. Two seconds on it is 00:00:01, and the count has started again at about 18.
TEST_F(MachineTest, MidnightFlagIsSetWhenTheCountWraps) {
  start(false, 23, 59, 59);
  EXPECT_EQ(pc::peekByte(pc::bda::kSegment, pc::bda::kMidnight), 0);
  EXPECT_GT(biosTicks(), pc::kTicksPerDay - 20);
  pc::clock().advance(2'000'000);
  EXPECT_EQ(biosTicks(), pc::clock().ticks());
  EXPECT_LT(biosTicks(), 20u);
  EXPECT_EQ(pc::peekByte(pc::bda::kSegment, pc::bda::kMidnight), 1);
}

// The row count is stored less one, so 25 rows read as 24. Programs choose the screen segment by
// the mode, 0xB800 for colour and 0xB000 for mono, so mode and segment must change together.
TEST_F(MachineTest, BiosDataAreaHoldsTheVideoMode) {
  EXPECT_EQ(pc::peekByte(pc::bda::kSegment, pc::bda::kVideoMode), pc::kModeColour80);
  EXPECT_EQ(pc::peekWord(pc::bda::kSegment, pc::bda::kColumns), 80);
  EXPECT_EQ(pc::peekByte(pc::bda::kSegment, pc::bda::kRowsLess1), 24);
  EXPECT_EQ(pc::video().segment(), 0xB800);
  start(true);
  EXPECT_EQ(pc::peekByte(pc::bda::kSegment, pc::bda::kVideoMode), pc::kModeMono);
  EXPECT_EQ(pc::video().segment(), 0xB000);
  EXPECT_EQ(pc::crt().lastMode(), pc::kModeMono);
}

TEST_F(MachineTest, VideoBiosCursorShapeAndPosition) {
  video(0x0100, 0, 0x0007);  // block cursor
  EXPECT_EQ(pc::video().cursorStart(), 0);
  EXPECT_EQ(pc::video().cursorEnd(), 7);
  EXPECT_EQ(pc::peekWord(pc::bda::kSegment, pc::bda::kCursorShape), 0x0007);
  video(0x0100, 0, 0x2000);  // hidden
  EXPECT_FALSE(pc::video().cursorVisible());

  // DH is the row and DL the column, both from zero: 0x0C27 is row 12, column 39. The Crt calls
  // count from one and so give 40 and 13.
  video(0x0200, 0, 0, 0x0C27);  // row 12, column 39
  EXPECT_EQ(pc::video().cursorColumn(), 39);
  EXPECT_EQ(pc::video().cursorRow(), 12);
  EXPECT_EQ(pc::crt().whereX(), 40);
  EXPECT_EQ(pc::crt().whereY(), 13);
  // Neither this call nor the one for page 1 may move the cursor: the last row is 24 and the last
  // column 79, and page 1 is not the page shown. The read after them still finds row 12, column
  // 39.
  video(0x0200, 0, 0, 0x1950);       // row 25, column 80: off the screen
  video(0x0200, 0x0100, 0, 0x0000);  // page 1
  pc::Registers read = video(0x0300);
  EXPECT_EQ(read.dh(), 12);
  EXPECT_EQ(read.dl(), 39);
  EXPECT_EQ(read.cx, 0x2000);
}

// Programs find out which adapter they have by asking the BIOS and seeing whether the registers
// change, so an adapter without a service must leave them untouched. A changed register would make
// a program take a CGA for an EGA.
TEST_F(MachineTest, EachAdapterAnswersTheVideoBiosAsItsKindDoes) {
  using Kind = pc::MachineConfig::VideoKind;
  struct Case {
    const char* name;
    Kind kind;
    uint8_t mode;
    bool egaServices;  // int 10h AH=12h BL=10h changes CX
    bool vga;          // int 10h AH=1Ah answers
    int tallRows;      // after the 8x8 font is loaded
  };
  const Case cases[] = {
      {"vga", Kind::vga, pc::kModeColour80, true, true, 50},
      {"color", Kind::color, pc::kModeColour80, true, true, 50},
      {"ega", Kind::ega, pc::kModeColour80, true, false, 43},
      {"cga", Kind::cga, pc::kModeColour80, false, false, 25},
      {"mono", Kind::mono, pc::kModeMono, false, false, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::MachineConfig config;
    config.console = pc::MachineConfig::ConsoleKind::headless;
    config.video = c.kind;
    pc::resetMachine(config);
    pc::Registers mode = video(0x0F00);
    EXPECT_EQ(mode.al(), c.mode);
    EXPECT_EQ(mode.ah(), 80);
    EXPECT_EQ(mode.bh(), 0);

    // CX goes in as 0xFFFF, a value the service does not return, so a CX that comes back the same
    // means that nothing answered.
    pc::Registers ega = video(0x1200, 0x0010, 0xFFFF);
    EXPECT_EQ(ega.cx != 0xFFFF, c.egaServices);
    EXPECT_EQ(ega.bl() != 0x10, c.egaServices);  // BL unchanged means no EGA
    if (c.egaServices) {
      EXPECT_EQ(ega.bh(), 0);  // a colour display
    }

    // AL goes in as zero and comes back as 0x1A only where the call exists, so the EGA, which
    // lacks it, is told from the VGA here.
    pc::Registers vga = video(0x1A00);
    EXPECT_EQ(vga.al() == 0x1A, c.vga);
    if (c.vga) {
      EXPECT_EQ(vga.bl(), 0x08);  // VGA with a colour display
    }

    // The character is put on the screen to show whether loading the font clears it. Where the
    // font call does nothing it must still be there afterwards.
    pc::video().put(0, 0, 'x', 0x07);
    // Loading the 8x8 font gives 400 / 8 = 50 rows on a VGA and 350 / 8 = 43 on an EGA. The CGA
    // and the mono adapter stay at 25, and the BIOS data area must follow the new count.
    video(0x1112);
    EXPECT_EQ(pc::video().rows(), c.tallRows);
    EXPECT_EQ(pc::peekByte(pc::bda::kSegment, pc::bda::kRowsLess1), c.tallRows - 1);
    EXPECT_EQ(pc::video().charAt(0, 0), c.tallRows == 25 ? 'x' : ' ') << "loading the font clears the screen";
    video(0x1114);
    EXPECT_EQ(pc::video().rows(), 25);
  }
}

// Int 15h with AX=1000h and int 2Fh with AX=1680h are the calls by which a program gives up its
// time slice. Each must move the clock on as idle() does, or a program that waits with them would
// spin.
TEST_F(MachineTest, IdleCallsOfTheMultitaskersMoveTheClock) {
  for (int vector : {0x15, 0x2F}) {
    uint32_t ticks = pc::clock().ticks();
    pc::Registers regs;
    regs.ax = vector == 0x15 ? 0x1000 : 0x1680;
    pc::cpu().interrupt(static_cast<uint8_t>(vector), regs);
    EXPECT_EQ(pc::clock().ticks(), ticks + 1) << vector;
    if (vector == 0x2F) {
      EXPECT_EQ(regs.al(), 0);  // the time slice was released
    }
  }
}

// ---------------------------------------- the configuration from the environment

class MachineEnvironmentTest : public ::testing::Test {
 protected:
  // The variables are cleared before each test as well, since the shell that started the tests may
  // have set some of them.
  void SetUp() override { clearVariables(); }
  void TearDown() override {
    clearVariables();
    pc::shutDownMachine();
  }
  // The list must hold each variable that a test of this fixture sets, or its value would reach
  // the tests after it.
  static void clearVariables() {
    for (const char* name : {"TESSEL_VIDEO", "TESSEL_SPEAKER", "TESSEL_FOSSIL", "TESSEL_EMS", "TESSEL_XMS",
                             "TESSEL_CLOCK", "TESSEL_CONSOLE"})
      unsetenv(name);
  }
  // This builds the configuration and starts no machine, so a test can look at the values alone.
  // The envp is empty; the variables are found in the process environment.
  static bool configure(pc::MachineConfig& config, std::string& error) {
    char program[] = "/doors/keldmor";
    char* argv[] = {program, nullptr};
    char* envp[] = {nullptr};
    return pc::MachineConfig::fromProcess(1, argv, envp, config, error);
  }
};

// The outcome may not depend on the host, so every variable is unset here. The speaker's default,
// automatic, is not among the values the bad-value message offers for TESSEL_SPEAKER.
TEST_F(MachineEnvironmentTest, UnsetVariablesGiveTheDefaults) {
  pc::MachineConfig config;
  std::string error;
  ASSERT_TRUE(configure(config, error)) << error;
  EXPECT_EQ(config.video, pc::MachineConfig::VideoKind::vga);
  EXPECT_EQ(config.speaker, pc::MachineConfig::SpeakerKind::automatic);
  EXPECT_FALSE(config.fossil);
  EXPECT_EQ(config.emsKilobytes, pc::kDefaultEmsKilobytes);
  EXPECT_EQ(config.xmsKilobytes, pc::kDefaultXmsKilobytes);
  EXPECT_TRUE(config.reportsOnStandardError);
}

TEST_F(MachineEnvironmentTest, ValuesLandInTheConfiguration) {
  using Config = pc::MachineConfig;
  struct Case {
    const char* variable;
    const char* value;
    std::function<bool(const Config&)> holds;
  };
  // The memory sizes include both ends of their ranges: 0, which means no driver, and 32768 for
  // EMS or 65535 for XMS.
  const Case cases[] = {
      {"TESSEL_VIDEO", "vga", [](const Config& c) { return c.video == Config::VideoKind::vga; }},
      {"TESSEL_VIDEO", "color", [](const Config& c) { return c.video == Config::VideoKind::color; }},
      {"TESSEL_VIDEO", "ega", [](const Config& c) { return c.video == Config::VideoKind::ega; }},
      {"TESSEL_VIDEO", "cga", [](const Config& c) { return c.video == Config::VideoKind::cga; }},
      {"TESSEL_VIDEO", "mono", [](const Config& c) { return c.video == Config::VideoKind::mono; }},
      {"TESSEL_SPEAKER", "off", [](const Config& c) { return c.speaker == Config::SpeakerKind::off; }},
      {"TESSEL_SPEAKER", "bell", [](const Config& c) { return c.speaker == Config::SpeakerKind::bell; }},
      {"TESSEL_FOSSIL", "on", [](const Config& c) { return c.fossil; }},
      {"TESSEL_FOSSIL", "off", [](const Config& c) { return !c.fossil; }},
      {"TESSEL_EMS", "0", [](const Config& c) { return c.emsKilobytes == 0; }},
      {"TESSEL_EMS", "16", [](const Config& c) { return c.emsKilobytes == 16; }},
      {"TESSEL_EMS", "32768", [](const Config& c) { return c.emsKilobytes == 32768; }},
      {"TESSEL_XMS", "0", [](const Config& c) { return c.xmsKilobytes == 0; }},
      {"TESSEL_XMS", "1", [](const Config& c) { return c.xmsKilobytes == 1; }},
      {"TESSEL_XMS", "65535", [](const Config& c) { return c.xmsKilobytes == 65535; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    setenv(c.variable, c.value, 1);
    Config config;
    std::string error;
    // A failed assertion leaves the test before the variable is unset below; TearDown then clears
    // it.
    ASSERT_TRUE(configure(config, error)) << error;
    EXPECT_TRUE(c.holds(config));
    unsetenv(c.variable);
  }
}

// The color kind has a value of its own in the configuration but gives the same screen mode as the
// other colour kinds. Mono alone starts in the monochrome mode.
TEST_F(MachineEnvironmentTest, ColourKindsGetTheColourScreenAndMonoTheMonochrome) {
  using Kind = pc::MachineConfig::VideoKind;
  for (Kind kind : {Kind::vga, Kind::color, Kind::ega, Kind::cga, Kind::mono}) {
    pc::MachineConfig config;
    config.console = pc::MachineConfig::ConsoleKind::headless;
    config.video = kind;
    pc::resetMachine(config);
    EXPECT_EQ(pc::video().mode(), kind == Kind::mono ? pc::kModeMono : pc::kModeColour80);
  }
}

TEST_F(MachineEnvironmentTest, BadValuesAreRefusedWithWhatIsAllowed) {
  struct Case {
    const char* variable;
    const char* value;
    const char* error;
  };
  // Most values lie just outside what is allowed: 17 is no multiple of 16, 32784 is one step past
  // 32768, and the clock is one second before 1980. The minus sign, the leading space and the very
  // long number are there because the C library's number parsing would let some of them through.
  // The monitor path /dev/null is well formed, but a file that exists and is not the user's socket
  // must not be replaced.
  const Case cases[] = {
      {"TESSEL_VIDEO", "herc", "TESSEL_VIDEO must be vga, color, ega, cga or mono, not \"herc\""},
      {"TESSEL_VIDEO", "Mono", "TESSEL_VIDEO must be vga, color, ega, cga or mono, not \"Mono\""},
      {"TESSEL_SPEAKER", "on", "TESSEL_SPEAKER must be off or bell, not \"on\""},
      {"TESSEL_FOSSIL", "yes", "TESSEL_FOSSIL must be on or off, not \"yes\""},
      {"TESSEL_CONSOLE",
       "monitor:", "TESSEL_CONSOLE must be tty, headless or monitor:PATH, not \"monitor:\""},
      {"TESSEL_CONSOLE", "/tmp/node1",
       "TESSEL_CONSOLE must be tty, headless or monitor:PATH, not \"/tmp/node1\""},
      {"TESSEL_CONSOLE", "monitor:/dev/null",
       "TESSEL_CONSOLE: /dev/null exists and is not a socket of this user: not replaced"},
      {"TESSEL_EMS", "17",
       "TESSEL_EMS must be kilobytes from 0 (no driver) to 32768 in steps of 16, not \"17\""},
      {"TESSEL_EMS", "32784",
       "TESSEL_EMS must be kilobytes from 0 (no driver) to 32768 in steps of 16, not \"32784\""},
      {"TESSEL_EMS", "4M",
       "TESSEL_EMS must be kilobytes from 0 (no driver) to 32768 in steps of 16, not \"4M\""},
      {"TESSEL_XMS", "65536", "TESSEL_XMS must be kilobytes from 0 (no driver) to 65535, not \"65536\""},
      {"TESSEL_XMS", "-1", "TESSEL_XMS must be kilobytes from 0 (no driver) to 65535, not \"-1\""},
      {"TESSEL_XMS", " 64", "TESSEL_XMS must be kilobytes from 0 (no driver) to 65535, not \" 64\""},
      {"TESSEL_XMS", "99999999999",
       "TESSEL_XMS must be kilobytes from 0 (no driver) to 65535, not \"99999999999\""},
      {"TESSEL_CLOCK", "1979-12-31T23:59:59",
       "TESSEL_CLOCK must be YYYY-MM-DDTHH:MM:SS[,xRATE], a time in the years 1980 to 2099 and a RATE above "
       "0 "
       "and at most 1000000, not \"1979-12-31T23:59:59\""},
      {"TESSEL_CLOCK", "1995-03-07T17:30:00,x2000000",
       "TESSEL_CLOCK must be YYYY-MM-DDTHH:MM:SS[,xRATE], a time in the years 1980 to 2099 and a RATE above "
       "0 "
       "and at most 1000000, not \"1995-03-07T17:30:00,x2000000\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    setenv(c.variable, c.value, 1);
    pc::MachineConfig config;
    std::string error;
    EXPECT_FALSE(configure(config, error));
    // The whole message is compared, since it is all the user gets to find the wrong variable and
    // its allowed values.
    EXPECT_EQ(error, c.error);
    unsetenv(c.variable);
  }
}

}  // namespace

// A termination request found at the delivery point whose look is due ends
// the program there; the exit procedures' delivery points must still look
// at the host, so the count has started again.
TEST_F(MachineTest, ATerminationAtADueLookLeavesTheCountStarted) {
  pc::setProgramBodyRunning(true);
  // With the count at 1, the next delivery point is the one that looks at the host and so finds
  // the request.
  pc::detail::fastPath.lookAt(1);
  pc::requestTermination(SIGTERM);
  EXPECT_THROW(pc::deliver(), pc::ProgramEnd);
  // The flag is global and the exception does not clear it, so it is reset here before the machine
  // is shut down.
  pc::setProgramBodyRunning(false);
  // The request is used up when it ends the program. Were it still pending, the delivery points in
  // the exit procedures could end them too.
  EXPECT_FALSE(pc::terminationRequested());
  EXPECT_FALSE(pc::detail::fastPath.lookDue());
}

// The count that paces the looks at the host: the delivery point that
// finds none left looks; the machine calls that are no delivery points
// cannot look and do not bring a look nearer. Every call is counted.
TEST(MachineCallCount, OnlyDeliveryPointsBringALookNearer) {
  pc::detail::FastPath fast;
  // Three delivery points are allowed, the third being the look. The two passing calls in between
  // leave that number alone but still count, which makes five calls by the time the look is due.
  fast.lookAt(3);
  const uint32_t first = fast.calls();
  EXPECT_FALSE(fast.countCall());
  fast.countPassingCall();
  fast.countPassingCall();
  EXPECT_FALSE(fast.countCall());
  EXPECT_FALSE(fast.lookDue());
  EXPECT_TRUE(fast.countCall());
  EXPECT_TRUE(fast.lookDue());
  EXPECT_EQ(fast.calls() - first, 5u);
  // Setting a new look does not start the total of calls again: one passing call and two delivery
  // points bring it from 5 to 8.
  fast.lookAt(2);
  fast.countPassingCall();
  EXPECT_EQ(fast.calls() - first, 6u);
  EXPECT_FALSE(fast.countCall());
  EXPECT_TRUE(fast.countCall());
  EXPECT_EQ(fast.calls() - first, 8u);
}

// The short way counts with one subtraction from the whole gate: the one
// that finds none left borrows from the attention bits, which must come
// back as they were, with the look due and the call counted.
TEST(MachineCallCount, TheShortWaysLastCountLeavesTheAttentionBits) {
  // The cases are an open gate, one output bit, one input bit and both bits of one UART, to show
  // that the borrow disturbs none of them.
  for (uint64_t bits : {uint64_t{0}, pc::UartShortcut::outputBitOf(0), pc::UartShortcut::arrivedInputBitOf(7),
                        pc::UartShortcut::outputBitOf(3) | pc::UartShortcut::arrivedInputBitOf(3)}) {
    pc::detail::FastPath fast;
    if (bits != 0) fast.gate.raise(bits);
    fast.lookAt(2);
    const uint32_t first = fast.calls();
    if (bits == 0) {
      EXPECT_TRUE(fast.takes(8));  // an open gate: the short way
    }
    // One count is left from here on in each case: the open gate has used one of its two already,
    // while the others skipped that call. The next call is then the one that borrows.
    fast.lookAt(1);
    EXPECT_FALSE(fast.takes(8)) << bits;
    EXPECT_TRUE(fast.lookDue()) << bits;
    EXPECT_EQ(fast.gate.attention(), bits);
    // The gate's word read as a signed number must be negative exactly when an attention bit is
    // up, also after the borrow has been undone.
    EXPECT_EQ(static_cast<int64_t>(fast.gate.word) < 0, bits != 0);
    // The open gate was asked twice and the others once. The refused call counts as well, so the
    // totals are 2 and 1.
    EXPECT_EQ(fast.calls() - first, bits == 0 ? 2u : 1u);
  }
}
