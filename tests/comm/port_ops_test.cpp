/*
 * Exercises the port operations against a fake device layer whose functions fill, empty and
 * inspect the rings of a test PortRecord and note each request in one global Device record. The
 * fixture starts the test machine, installs that layer and gives every test fresh rings. A test
 * then loads input, calls one operation and compares the comm status, the characters left and the
 * ticks that passed. Waiting is driven through the port's abort check: it runs during polling, so
 * a hook there can deliver characters, drain output or end the wait at a chosen turn. Table loops
 * set up rings and port settings again for each row, because the port and the Device record live
 * through the whole test.
 */
#include "comm/port_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/cpu.h"
#include "pc/io/io.h"

namespace {

using comm::CharSet;
using comm::PortRecord;
namespace option = comm::option;

constexpr uint16_t kTimeout = 5;             // ticks
constexpr int32_t kTimedOut = kTimeout + 1;  // a timer expires once the count passes its expiry

// The device behind the test port: the port's rings filled and emptied as
// an interrupt service would, and a record of what the operations asked.
struct Device {
  // Counts refused calls too, because putChar raises it before looking for room.
  int putCharCalls = 0;
  int startTransmitterCalls = 0;
  // Starts true, so a false value proves that startTransmitter ran, and ran with interrupts
  // disabled.
  bool interruptsAtStart = true;      // the interrupt flag when startTransmitter ran
  bool interruptsAtModemRead = true;  // ... when modemStatus ran
  uint8_t lineStatus = 0;
  int modemControlCalls = 0;
  bool dtr = false, rts = false;
  int flushCalls = 0;
  bool flushInput = false, flushOutput = false;
  bool hwEnable = false;
  uint16_t hwStopAt = 0, hwResumeAt = 0, hwOptions = 0;
  // The port's abort check runs once a polling turn; it stands for whatever
  // happens on the line meanwhile.
  int turns = 0;
  std::function<void(int turn)> onTurn;
  bool abortNow = false;
};
// The layer functions receive only the port, never the fixture, so what they record has to live at
// namespace scope. SetUp assigns a new Device so that nothing carries over from the test before.
Device device;

// Wraps as soon as the position reaches the end, so a stored position is always a valid index: in
// a ring of 40, 39 is followed by 0.
void advance(uint16_t& position, const comm::Ring& ring) {
  if (++position == ring.end) position = 0;
}

// An empty ring yields 255 and leaves 2922 as the final status, set after the error has been
// reported. With an overflow pending, the character is still removed first; then the overflow
// count is cleared and 12921 reported, so one overflow report costs the reader one character.
void getChar(PortRecord* port, uint8_t& ch) {
  comm::setCommStatus(0);
  if (port->inCount == 0) {
    ch = 255;
    comm::reportError(port, 12922);
    comm::setCommStatus(2922);
    return;
  }
  ch = port->input.storage[port->input.readPosition];
  advance(port->input.readPosition, port->input);
  --port->inCount;
  if (port->inOverflows > 0) {
    port->inOverflows = 0;
    comm::reportError(port, 12921);
  }
}

// The index counts from 1, the oldest waiting character, which is why 0 is refused. In a ring of
// 64 with the read position at 62, index 4 looks at (62 + 4 - 1) % 64 = 1, past the wrap. Neither
// the position nor the count changes.
void peekChar(PortRecord* port, uint8_t& ch, uint16_t index) {
  comm::setCommStatus(0);
  if (index == 0 || port->inCount < index) {
    ch = 255;
    comm::reportError(port, 12922);
    comm::setCommStatus(2922);
    return;
  }
  ch = port->input.storage[(port->input.readPosition + index - 1) % port->input.end];
}

void putChar(PortRecord* port, uint8_t ch) {
  comm::setCommStatus(0);
  ++device.putCharCalls;
  if (port->outCount >= port->outSize) {
    comm::reportError(port, 12921);
    return;
  }
  port->output.storage[port->output.writePosition] = ch;
  advance(port->output.writePosition, port->output);
  ++port->outCount;
}

// Sends nothing: the characters stay in the output ring, so a test can read back exactly what an
// operation queued.
void startTransmitter(PortRecord*) {
  comm::setCommStatus(0);
  ++device.startTransmitterCalls;
  device.interruptsAtStart = pc::cpu().interruptFlag();
}

bool charReady(PortRecord* port) {
  comm::setCommStatus(0);
  return port->inCount > 0;
}

void bufferStatus(PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                  uint16_t& outUsed) {
  comm::setCommStatus(0);
  inFree = static_cast<uint16_t>(port->inSize - port->inCount);
  outFree = static_cast<uint16_t>(port->outSize - port->outCount);
  inUsed = port->inCount;
  outUsed = port->outCount;
}

// Records the request only. The rings and their counts stay as they were.
void flushBuffers(PortRecord*, bool input, bool output) {
  ++device.flushCalls;
  device.flushInput = input;
  device.flushOutput = output;
}

void setModemControl(PortRecord* port, bool dtr, bool rts) {
  ++device.modemControlCalls;
  device.dtr = dtr;
  device.rts = rts;
  // Bit 0 of the shadow is DTR and bit 1 is RTS; the other bits are kept. From 0x0B, DTR off and
  // RTS on gives 0x08 | 0x02 = 0x0A.
  port->modemControlShadow =
      static_cast<uint8_t>((port->modemControlShadow & ~3) | (dtr ? 1 : 0) | (rts ? 2 : 0));
}

// Like the UART layer: the interrupt service keeps the shadow current.
uint8_t modemStatus(PortRecord* port) {
  device.interruptsAtModemRead = pc::cpu().interruptFlag();
  return port->modemStatusShadow;
}

uint8_t lineStatus(PortRecord*) { return device.lineStatus; }

void setHardwareFlow(PortRecord*, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options) {
  device.hwEnable = enable;
  device.hwStopAt = stopAt;
  device.hwResumeAt = resumeAt;
  device.hwOptions = options;
}

// Entries it leaves empty keep the stub's; reportError is the shared one.
comm::DeviceLayer testLayer() {
  comm::DeviceLayer layer{};
  layer.getChar = getChar;
  layer.peekChar = peekChar;
  layer.putChar = putChar;
  layer.startTransmitter = startTransmitter;
  layer.charReady = charReady;
  layer.bufferStatus = bufferStatus;
  layer.flushBuffers = flushBuffers;
  layer.setModemControl = setModemControl;
  layer.modemStatus = modemStatus;
  layer.lineStatus = lineStatus;
  layer.setHardwareFlow = setHardwareFlow;
  return layer;
}

// Turns are numbered from 1, since the count rises before the hook sees it. The hook runs before
// abortNow is read, so a hook that sets the flag ends the wait in the same turn.
bool everyTurn() {
  ++device.turns;
  if (device.onTurn) device.onTurn(device.turns);
  return device.abortNow;
}

CharSet setOf(std::string_view members) {
  CharSet set;
  // The cast keeps characters above 127 from turning into negative values where char is signed. An
  // empty string gives an empty set, meaning no delimiter.
  for (char ch : members) set.add(static_cast<uint8_t>(ch));
  return set;
}

// One row for the delimited reads, used both with and without waiting. The options are given as
// changes to the default set, and a maxLen of 0 means that no length ends the item.
struct ItemCase {
  const char* input;
  uint8_t maxLen;
  const char* delimiters;
  uint16_t optionsCleared, optionsSet;
  bool strip, ownBuffers;
  uint16_t overflows;
  const char* expected;
  uint16_t status;
  uint16_t left;  // characters still waiting afterwards
};

class PortOpsTest : public ::testing::Test {
 protected:
  // Filler for the ring storage. Test data must not contain it where a test counts the bytes that
  // were never written.
  static constexpr char kUnused = '.';

  void SetUp() override {
    support::startTestMachine();
    comm::initPortRegistry();
    comm::installLayer(testLayer());
    device = Device{};
    useRings(512, 64);
    port.abortCheck = everyTurn;
  }
  void TearDown() override { pc::shutDownMachine(); }

  void useRings(uint16_t inSize, uint16_t outSize) {
    // The storage is assigned before the Ring records are built, because assign may move the
    // vector's memory and leave older pointers dangling. Only rings, sizes and counts are reset
    // here; options, stripErrorClass, ownBuffers and the overflow count keep their values, so a
    // loop that varies them must set them for each row.
    inStorage.assign(inSize, kUnused);
    outStorage.assign(outSize, kUnused);
    port.input = comm::Ring{inStorage.data(), 0, 0, inSize};
    port.output = comm::Ring{outStorage.data(), 0, 0, outSize};
    port.inSize = inSize;
    port.outSize = outSize;
    port.inCount = port.outCount = 0;
  }
  // A delimited-read case's rings, waiting input and port settings.
  void prepare(const ItemCase& c) {
    useRings(512, 64);
    receive(c.input);
    port.inOverflows = c.overflows;
    // Clearing comes before setting, so a bit named in both columns ends up set. The default has
    // both kKeepDelimiter and kIncompleteItems on, which is why the rows switch them off rather
    // than on.
    port.options = static_cast<uint16_t>((option::kDefault & ~c.optionsCleared) | c.optionsSet);
    port.stripErrorClass = c.strip;
    port.ownBuffers = c.ownBuffers;
  }
  // Characters from the line, stored as the interrupt service stores them.
  void receive(std::string_view bytes) {
    // There is no check for room. The input must fit in the ring, or unread characters are
    // overwritten and the count passes inSize.
    for (char ch : bytes) {
      port.input.storage[port.input.writePosition] = static_cast<uint8_t>(ch);
      advance(port.input.writePosition, port.input);
      ++port.inCount;
    }
  }
  // The output ring's waiting characters, oldest first.
  std::string queued() const {
    std::string text;
    uint16_t position = port.output.readPosition;
    // Goes by the count rather than by comparing positions, because equal read and write positions
    // can mean an empty ring or a full one. It walks a copy of the read position, so the ring is
    // left untouched.
    for (uint16_t i = 0; i < port.outCount; ++i) {
      text += static_cast<char>(port.output.storage[position]);
      advance(position, port.output);
    }
    return text;
  }
  // The tick count just after a tick began (so a wait measured from it sees
  // whole ticks).
  static int32_t freshTick() {
    pc::idle();
    return comm::currentTicks();
  }
  static int32_t ticksSince(int32_t start) { return comm::currentTicks() - start; }
  static uint16_t status() { return comm::getCommStatus(); }

  std::vector<uint8_t> inStorage, outStorage;
  PortRecord port;
};

TEST(CharSetTest, EmptyUntilAMemberIsAdded) {
  CharSet set;
  EXPECT_TRUE(set.empty());
  set.add(255);
  EXPECT_FALSE(set.empty());
  EXPECT_TRUE(set.contains(255));
  EXPECT_FALSE(set.contains(254));
}

// Partners lie 32 apart: 65 and 97 for the letter A, 91 and 123 just beyond Z. 96 has two
// partners, 64 and 128. Added members are not expanded in turn: 128 gains 96, but not 64 as well.
// Values outside the range, such as 63 and 129, gain nothing.
TEST(CharSetTest, CaseVariantsPairLettersAndTheirNeighbours) {
  struct Case {
    std::vector<uint8_t> members, expected;
  };
  for (const Case& c :
       {Case{{'A'}, {'A', 'a'}}, Case{{'z'}, {'Z', 'z'}}, Case{{'M', 'q'}, {'M', 'm', 'Q', 'q'}},
        Case{{91}, {91, 123}}, Case{{123}, {91, 123}}, Case{{96}, {64, 96, 128}}, Case{{128}, {96, 128}},
        Case{{13, '1', 63, 129}, {13, '1', 63, 129}}}) {
    CharSet set, expected;
    for (uint8_t k : c.members) set.add(k);
    for (uint8_t k : c.expected) expected.add(k);
    set.addCaseVariants();
    EXPECT_EQ(set.bits, expected.bits) << int(c.members[0]);
  }
  // Only the arrival of 96 is checked here; the rest of the resulting set is left open.
  CharSet at;
  at.add(64);
  at.addCaseVariants();
  EXPECT_TRUE(at.contains(96));
}

// The protected bit is 0x1000. Setting 0xFFFF on 0x0077 gives 0xEFFF, and clearing 0xFFFF on
// 0x1077 leaves 0x1000, so neither call can change it in either direction, while the other bits in
// the same request still take effect.
TEST_F(PortOpsTest, SetAndClearOptionsNeverTouchTheProtectedBit) {
  struct Case {
    uint16_t before;
    bool set;
    uint16_t bits, after;
  };
  for (const Case& c : {Case{0x0077, true, 0xFFFF, 0xEFFF}, Case{0x1077, true, 0xFFFF, 0xFFFF},
                        Case{0x1077, false, 0xFFFF, 0x1000}, Case{0x0077, false, 0xFFFF, 0x0000},
                        Case{0x0077, true, 0x1000, 0x0077}, Case{0x1077, false, 0x1000, 0x1077},
                        Case{0x0077, false, 0x0022, 0x0055}, Case{0x0077, true, 0xA000, 0xA077}}) {
    port.options = c.before;
    c.set ? comm::setOptions(&port, c.bits) : comm::clearOptions(&port, c.bits);
    EXPECT_EQ(port.options, c.after) << std::hex << c.before << (c.set ? " | " : " & ~") << c.bits;
  }
  port.options = 0x0077;
  // Every requested bit has to be on. 0x0077 lacks 0x0008, so 0x0009 fails although bit 0 is set,
  // and a request for no bits holds trivially.
  EXPECT_TRUE(comm::optionsSet(&port, 0x0007));
  EXPECT_FALSE(comm::optionsSet(&port, 0x0009));
  EXPECT_TRUE(comm::optionsSet(&port, 0));
}

TEST_F(PortOpsTest, GetCharWaitTakesAWaitingCharacterAtOnce) {
  receive("AB");
  int32_t start = freshTick();
  uint8_t ch = 0;
  comm::getCharWait(&port, ch, kTimeout);
  EXPECT_EQ(ch, 'A');
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(ticksSince(start), 0);
  // No turn was counted, so the abort check is not consulted when a character is already waiting.
  EXPECT_EQ(device.turns, 0);
  EXPECT_EQ(port.inCount, 1);
}

// The stripped form of a status is the reported one less 10000: 12923 becomes 2923. A time-out
// also sets the character to 255, so only the status tells it from a received 255.
TEST_F(PortOpsTest, GetCharWaitTimesOutInTheReportedOrStrippedForm) {
  for (bool strip : {false, true}) {
    port.stripErrorClass = strip;
    int32_t start = freshTick();
    uint8_t ch = 0;
    comm::getCharWait(&port, ch, kTimeout);
    EXPECT_EQ(ch, 255);
    EXPECT_EQ(status(), strip ? 2923 : 12923);
    EXPECT_EQ(ticksSince(start), kTimedOut);
  }
}

TEST_F(PortOpsTest, GetCharWaitIsAbandonedWhenTheAbortCheckSaysSo) {
  device.abortNow = true;
  int32_t start = freshTick();
  uint8_t ch = 0;
  comm::getCharWait(&port, ch, kTimeout);
  EXPECT_EQ(ch, 255);
  EXPECT_EQ(status(), 12926);
  EXPECT_EQ(ticksSince(start), 0);
  EXPECT_EQ(device.turns, 1);
}

TEST_F(PortOpsTest, GetCharWaitTakesACharacterArrivingDuringTheWait) {
  device.onTurn = [this](int turn) {
    // Delivered inside the abort check of turn 2500. The final count of exactly 2500 shows that
    // the wait looks at the ring again after the check, before it takes another turn. The 100
    // ticks allowed are there to leave room for that many turns.
    if (turn == 2500) receive("Z");
  };
  int32_t start = freshTick();
  uint8_t ch = 0;
  comm::getCharWait(&port, ch, 100);
  EXPECT_EQ(ch, 'Z');
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(device.turns, 2500);
  EXPECT_LT(ticksSince(start), 100);
}

TEST_F(PortOpsTest, NoAbortCheckMeansTheWaitRunsToItsTimeOut) {
  // A new PortRecord already has a callable check that answers false, and installing nullptr must
  // behave the same way rather than be called.
  EXPECT_FALSE(PortRecord{}.abortCheck());
  comm::setAbortFunction(&port, nullptr);
  int32_t start = freshTick();
  uint8_t ch = 0;
  comm::getCharWait(&port, ch, kTimeout);
  EXPECT_EQ(status(), 12923);
  EXPECT_EQ(ticksSince(start), kTimedOut);
}

// Asking for index 2 needs two characters waiting, so "A" alone times out. A failed wait leaves
// the caller's character as it was, here '?', unlike getCharWait, which stores 255. The count
// stays the same in every row.
TEST_F(PortOpsTest, PeekCharWaitLooksWithoutTaking) {
  struct Case {
    const char* waiting;
    uint16_t index;
    char ch;
    uint16_t status;
    int32_t ticks;
  };
  for (const Case& c : {Case{"AB", 2, 'B', 0, 0}, Case{"XY", 1, 'X', 0, 0},
                        Case{"A", 2, '?', 12923, kTimedOut}, Case{"", 1, '?', 12923, kTimedOut}}) {
    useRings(64, 64);
    receive(c.waiting);
    int32_t start = freshTick();
    uint8_t ch = '?';
    comm::peekCharWait(&port, ch, c.index, kTimeout);
    EXPECT_EQ(ch, c.ch) << c.waiting << " " << c.index;
    EXPECT_EQ(status(), c.status) << c.waiting << " " << c.index;
    EXPECT_EQ(ticksSince(start), c.ticks) << c.waiting << " " << c.index;
    EXPECT_EQ(std::size_t{port.inCount}, std::string_view(c.waiting).size()) << c.waiting;
  }
  device.abortNow = true;
  uint8_t ch = '?';
  comm::peekCharWait(&port, ch, 3, kTimeout);
  EXPECT_EQ(status(), 12926);
  EXPECT_EQ(ch, '?');
}

// An item is complete when maxLen characters wait or a delimiter is among them; "ab\rc" qualifies
// by its delimiter although more follows. The last row would satisfy both conditions, yet the port
// has no rings of its own, so the answer is false with 18910.
TEST_F(PortOpsTest, ItemBufferedLooksForALengthOrADelimiter) {
  struct Case {
    const char* waiting;
    uint8_t maxLen;
    const char* delimiters;
    bool ignoreCase, ownBuffers, expected;
    uint16_t status;
  };
  for (const Case& c :
       {Case{"abc", 3, "", false, true, true, 0}, Case{"ab", 3, "", false, true, false, 0},
        Case{"ab\rc", 0, "\r", false, true, true, 0}, Case{"abc", 0, "\r", false, true, false, 0},
        Case{"abx", 0, "X", true, true, true, 0}, Case{"abx", 0, "X", false, true, false, 0},
        Case{"abc", 1, "a", false, false, false, 18910}}) {
    useRings(64, 64);
    receive(c.waiting);
    port.options = c.ignoreCase ? option::kDefault | option::kIgnoreCase : option::kDefault;
    port.ownBuffers = c.ownBuffers;
    // Clears what an earlier row may have left, so the status compared below belongs to this call.
    comm::setCommStatus(0);
    EXPECT_EQ(comm::itemBuffered(&port, c.maxLen, setOf(c.delimiters)), c.expected) << c.waiting;
    EXPECT_EQ(status(), c.status) << c.waiting;
    EXPECT_EQ(std::size_t{port.inCount}, std::string_view(c.waiting).size()) << c.waiting;
  }
}


constexpr uint16_t kIncomplete = option::kIncompleteItems;
constexpr uint16_t kKeep = option::kKeepDelimiter;

// Without kIncompleteItems an unfinished "OK" stays in the ring with 12922; with it, "OK" is
// handed over with 12924. A dropped delimiter is still consumed and counts towards the length:
// "AB\rDEF" with length 3 gives "AB" and leaves "DEF". A pending overflow strikes on the first
// character, which is lost, so the string is empty and two of three remain.
TEST_F(PortOpsTest, GetDelimitedReadsOneItemWithoutWaiting) {
  const ItemCase cases[] = {
      {"OK\r", 0, "\r", 0, 0, false, true, 0, "OK\r", 0, 0},
      {"OK\r", 0, "\r", kKeep, 0, false, true, 0, "OK", 0, 0},
      {"OK", 0, "\r", kIncomplete, 0, false, true, 0, "", 12922, 2},
      {"OK", 0, "\r", 0, 0, false, true, 0, "OK", 12924, 0},
      {"OK", 0, "\r", 0, 0, true, true, 0, "OK", 2924, 0},
      {"OK\r", 0, "\r", kIncomplete, 0, false, true, 0, "OK\r", 0, 0},
      {"ABCDEF", 3, "", kKeep, 0, false, true, 0, "ABC", 0, 3},
      {"ABCDEF", 3, "\r", kKeep | kIncomplete, 0, false, true, 0, "ABC", 0, 3},
      {"AB\rDEF", 3, "\r", kKeep, 0, false, true, 0, "AB", 0, 3},
      {"AB\rCD\r", 0, "\r", 0, 0, false, true, 0, "AB\r", 0, 3},
      {"", 0, "\r", 0, 0, false, true, 0, "", 12922, 0},
      {"abxcd", 0, "X", 0, option::kIgnoreCase, false, true, 0, "abx", 0, 2},
      {"abxcd", 0, "X", 0, 0, false, true, 0, "abxcd", 12924, 0},
      {"AB", 0, "", 0, 0, false, true, 0, "", 18904, 2},
      {"AB\r", 0, "\r", 0, 0, false, true, 1, "", 12921, 2},
      {"AB\r", 0, "\r", 0, 0, true, true, 1, "", 2921, 2},
      // Without own rings nothing is checked before reading.
      {"OK", 0, "\r", kIncomplete, 0, false, false, 0, "OK", 12924, 0},
  };
  for (const ItemCase& c : cases) {
    prepare(c);
    // Starting from old text shows that the call empties the string even when it reads nothing.
    pc::Text s = "stale";
    comm::getDelimited(&port, s, c.maxLen, setOf(c.delimiters));
    EXPECT_EQ(s.view(), c.expected) << c.input << " options " << std::hex << port.options;
    EXPECT_EQ(status(), c.status) << c.input << " options " << std::hex << port.options;
    EXPECT_EQ(port.inCount, c.left) << c.input << " options " << std::hex << port.options;
  }
}

// With no length and no delimiter in sight the read ends at 255 characters, reported as 12925. Of
// the 300 received, 45 stay in the ring for the next read.
TEST_F(PortOpsTest, GetDelimitedStopsAt255Characters) {
  for (bool strip : {false, true}) {
    useRings(512, 64);
    receive(std::string(300, 'a'));
    port.stripErrorClass = strip;
    pc::Text s;
    comm::getDelimited(&port, s, 0, setOf("\r"));
    EXPECT_EQ(s.view(), std::string(255, 'a'));
    EXPECT_EQ(status(), strip ? 2925 : 12925);
    EXPECT_EQ(port.inCount, 45);
  }
}

// After a time-out the waiting characters are read as by getDelimited, but the unfinished item
// reports 12923 instead of 12924. Without kIncompleteItems they stay in the ring. A pending
// overflow keeps its own 12921, although the full six ticks passed first.
TEST_F(PortOpsTest, GetDelimitedWaitWaitsForTheItemOrHandsOverWhatCameWithTheTimeOut) {
  struct Case {
    ItemCase item;
    int32_t ticks;
  };
  const Case cases[] = {
      // Neither a length nor a delimiter: no item can ever be complete.
      {{"", 0, "", 0, 0, false, true, 0, "", 18904, 0}, kTimedOut},
      {{"OK\r", 0, "\r", 0, 0, false, true, 0, "OK\r", 0, 0}, 0},
      {{"ABCDEF", 3, "", 0, 0, false, true, 0, "ABC", 0, 3}, 0},
      {{"OK", 0, "\r", 0, 0, false, true, 0, "OK", 12923, 0}, kTimedOut},
      {{"OK", 0, "\r", 0, 0, true, true, 0, "OK", 2923, 0}, kTimedOut},
      {{"OK", 0, "\r", kIncomplete, 0, false, true, 0, "", 12923, 2}, kTimedOut},
      {{"OK", 0, "\r", kIncomplete, 0, true, true, 0, "", 2923, 2}, kTimedOut},
      {{"abX", 0, "x", 0, option::kIgnoreCase, false, true, 0, "abX", 0, 0}, 0},
      // A condition of the read itself is not covered by the time-out.
      {{"OK", 0, "\r", 0, 0, false, true, 1, "", 12921, 1}, kTimedOut},
      // Without own rings: character by character, each with the time-out.
      {{"OK\r", 0, "\r", 0, 0, false, false, 0, "OK\r", 0, 0}, 0},
      {{"OK\r", 0, "\r", kKeep, 0, false, false, 0, "OK", 0, 0}, 0},
      {{"ABCDEF", 3, "", kKeep, 0, false, false, 0, "ABC", 0, 3}, 0},
      {{"abX", 0, "x", 0, option::kIgnoreCase, false, false, 0, "abX", 0, 0}, 0},
      {{"OK", 0, "\r", 0, 0, false, false, 0, "OK", 12923, 0}, kTimedOut},
  };
  for (const Case& k : cases) {
    const ItemCase& c = k.item;
    prepare(c);
    int32_t start = freshTick();
    pc::Text s = "stale";
    comm::getDelimitedWait(&port, s, c.maxLen, setOf(c.delimiters), kTimeout);
    std::string what = std::string(c.input) + (c.ownBuffers ? " own rings" : " no rings");
    EXPECT_EQ(s.view(), c.expected) << what;
    EXPECT_EQ(status(), c.status) << what;
    EXPECT_EQ(port.inCount, c.left) << what;
    EXPECT_EQ(ticksSince(start), k.ticks) << what;
  }
}

TEST_F(PortOpsTest, GetDelimitedWaitEndsWhenTheDelimiterArrives) {
  for (bool ownBuffers : {true, false}) {
    useRings(512, 64);
    port.ownBuffers = ownBuffers;
    receive("OK");
    // The hook fires only at turn 1500 exactly. If the count ran on from the first pass, the
    // delimiter would never arrive in the second.
    device.turns = 0;
    device.onTurn = [this](int turn) {
      if (turn == 1500) receive("\rX");
    };
    pc::Text s;
    comm::getDelimitedWait(&port, s, 0, setOf("\r"), 100);
    EXPECT_EQ(s.view(), "OK\r") << ownBuffers;
    EXPECT_EQ(status(), 0) << ownBuffers;
    // The X that came together with the delimiter belongs to the next item and must stay in the
    // ring.
    EXPECT_EQ(port.inCount, 1) << ownBuffers;
  }
}

TEST_F(PortOpsTest, GetDelimitedWaitHandsOverWhatCameWhenAbandoned) {
  receive("OK");
  device.abortNow = true;
  pc::Text s;
  comm::getDelimitedWait(&port, s, 0, setOf("\r"), kTimeout);
  // Giving up does not lose input: the two characters already received are delivered along with
  // the abort status.
  EXPECT_EQ(s.view(), "OK");
  EXPECT_EQ(status(), 12926);
}

// After a mismatch only the current character is tried against the start of the target. For AAB on
// "AAAB" the third A restarts the match at one character, B then fails against the second A, and
// the wait times out. ABC on "AABC" succeeds, because the second A begins a new match. An empty
// target never matches: the input is consumed until the time-out.
TEST_F(PortOpsTest, WaitForStringRestartsAMismatchAtThatCharacterOnly) {
  struct Case {
    const char* target;
    const char* input;
    bool ignoreCase, strip;
    uint16_t status, left;
    int32_t ticks;
  };
  for (const Case& c :
       {Case{"AAB", "AAAB", false, false, 12923, 0, kTimedOut},
        Case{"AAB", "AAAB", false, true, 2923, 0, kTimedOut}, Case{"ABC", "AABC", false, false, 0, 0, 0},
        Case{"ABC", "xABCyz", false, false, 0, 2, 0}, Case{"ok", "OK", true, false, 0, 0, 0},
        Case{"OK", "ok", true, false, 0, 0, 0}, Case{"ok", "OK", false, false, 12923, 0, kTimedOut},
        Case{"", "abc", false, false, 12923, 0, kTimedOut}}) {
    useRings(64, 64);
    receive(c.input);
    port.options = c.ignoreCase ? option::kDefault | option::kIgnoreCase : option::kDefault;
    port.stripErrorClass = c.strip;
    int32_t start = freshTick();
    comm::waitForString(&port, c.target, kTimeout);
    EXPECT_EQ(status(), c.status) << c.target << " on " << c.input;
    EXPECT_EQ(port.inCount, c.left) << c.target << " on " << c.input;
    EXPECT_EQ(ticksSince(start), c.ticks) << c.target << " on " << c.input;
  }
  // The last row consumed all its input, so this wait has to poll and meets the abort on its first
  // turn.
  device.abortNow = true;
  comm::waitForString(&port, "OK", kTimeout);
  EXPECT_EQ(status(), 12926);
}

// With partial writes the string goes out until putChar refuses: four places take "0123", the
// fifth call fails, and the other five characters are not tried. Without partial writes the room
// is checked beforehand and putChar is not called at all.
TEST_F(PortOpsTest, PutStringRefusesOrCutsAStringThatDoesNotFit) {
  struct Case {
    uint16_t free;
    bool partial, strip;
    const char* queued;
    uint16_t status;
    int putCharCalls;
  };
  for (const Case& c : {Case{4, true, false, "0123", 12921, 5}, Case{4, true, true, "0123", 2921, 5},
                        Case{4, false, false, "", 12921, 0}, Case{10, false, false, "0123456789", 0, 10},
                        Case{20, true, false, "0123456789", 0, 10}}) {
    useRings(64, c.free);
    device.putCharCalls = 0;
    port.options = c.partial ? option::kDefault : option::kDefault & ~option::kPartialWrites;
    port.stripErrorClass = c.strip;
    comm::putString(&port, "0123456789");
    EXPECT_EQ(queued(), c.queued) << c.free << " free, partial " << c.partial;
    EXPECT_EQ(status(), c.status) << c.free << " free, partial " << c.partial;
    EXPECT_EQ(device.putCharCalls, c.putCharCalls) << c.free << " free, partial " << c.partial;
  }
}

// With reading at 25 and 10 waiting, writing starts at 35 and 30 places are free: five bytes fill
// 35 to 39, twenty-five fill 0 to 24, and the write position meets the read position at 25. A
// block cut this way ends with status 0, so only the sent count reveals it. A zero length is
// refused with 18904 and does not start the transmitter.
TEST_F(PortOpsTest, PutBlockCopiesIntoTheOwnRingAcrossItsEnd) {
  struct Case {
    uint16_t readPosition, waiting, length;
    bool partial;
    uint16_t sent, status, writePosition;
    int starts;
  };
  // A ring of 40 places.
  for (const Case& c : {Case{25, 10, 100, true, 30, 0, 25, 1}, Case{25, 10, 100, false, 0, 12921, 35, 0},
                        Case{30, 0, 10, true, 10, 0, 0, 1}, Case{0, 0, 40, false, 40, 0, 0, 1},
                        Case{7, 0, 40, false, 40, 0, 7, 1}, Case{0, 40, 5, true, 0, 0, 0, 1},
                        Case{5, 3, 0, true, 0, 18904, 8, 0}}) {
    useRings(64, 40);
    port.output.readPosition = port.output.writePosition = c.readPosition;
    for (uint16_t i = 0; i < c.waiting; ++i) {
      port.output.storage[port.output.writePosition] = 'p';
      advance(port.output.writePosition, port.output);
      ++port.outCount;
    }
    port.options = c.partial ? option::kDefault : option::kDefault & ~option::kPartialWrites;
    device.startTransmitterCalls = 0;
    device.interruptsAtStart = true;
    std::vector<uint8_t> data(c.length);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>('A' + i % 26);

    // An unlikely starting value, so that a sent count of 0 must have been stored by the call.
    uint16_t sent = 999;
    comm::putBlock(&port, data.data(), c.length, sent);
    std::string what =
        std::to_string(c.length) + " at " + std::to_string(c.readPosition) + "+" + std::to_string(c.waiting);
    EXPECT_EQ(sent, c.sent) << what;
    EXPECT_EQ(status(), c.status) << what;
    EXPECT_EQ(port.output.writePosition, c.writePosition) << what;
    EXPECT_EQ(queued(), std::string(c.waiting, 'p') + std::string(data.begin(), data.begin() + c.sent))
        << what;
    // The bytes still holding the filler must equal the free places, which catches writes outside
    // the queued range. It works because the data uses only capital letters and 'p'.
    EXPECT_EQ(std::count(outStorage.begin(), outStorage.end(), kUnused), 40 - port.outCount) << what;
    EXPECT_EQ(device.startTransmitterCalls, c.starts) << what;
    EXPECT_EQ(device.interruptsAtStart, c.starts == 0) << what;  // started with interrupts disabled
    // Interrupts must be on again afterwards, also in the rows that were refused.
    EXPECT_TRUE(pc::cpu().interruptFlag()) << what;
  }
}

// Here a cut block does report 12921: with 30 places for 100 bytes, 30 are sent and the status
// shows the shortfall. With partial writes off, nothing is queued. putBlock leaves
// startTransmitter alone on this path.
TEST_F(PortOpsTest, PutBlockWithoutOwnRingsSendsCharacterByCharacter) {
  struct Case {
    uint16_t free, length;
    bool partial;
    uint16_t sent, status;
  };
  for (const Case& c :
       {Case{30, 100, true, 30, 12921}, Case{30, 100, false, 0, 12921}, Case{100, 100, false, 100, 0}}) {
    useRings(64, c.free);
    port.ownBuffers = false;
    port.options = c.partial ? option::kDefault : option::kDefault & ~option::kPartialWrites;
    std::vector<uint8_t> data(c.length);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    uint16_t sent = 999;
    comm::putBlock(&port, data.data(), c.length, sent);
    EXPECT_EQ(sent, c.sent) << c.free << " free, partial " << c.partial;
    EXPECT_EQ(status(), c.status) << c.free << " free, partial " << c.partial;
    EXPECT_EQ(queued(), std::string(data.begin(), data.begin() + c.sent));
    EXPECT_EQ(device.startTransmitterCalls, 0);
  }
}

TEST_F(PortOpsTest, DrainOutputTimesOutWhileCharactersStayQueued) {
  for (bool strip : {false, true}) {
    // Setting the count alone is enough, since draining looks at how many characters are queued,
    // and nothing in the fake layer ever lowers that number.
    port.outCount = 5;
    port.stripErrorClass = strip;
    int32_t start = freshTick();
    comm::drainOutput(&port, kTimeout);
    EXPECT_EQ(status(), strip ? 2923 : 12923);
    EXPECT_EQ(ticksSince(start), kTimedOut);
  }
}

TEST_F(PortOpsTest, DrainOutputEndsWhenTheRingIsEmpty) {
  port.outCount = 5;
  device.onTurn = [this](int) { --port.outCount; };  // one character leaves each turn
  comm::drainOutput(&port, kTimeout);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(port.outCount, 0);
  EXPECT_EQ(device.turns, 5);

  device.turns = 0;
  comm::drainOutput(&port, kTimeout);
  // An empty ring ends the call before the first polling turn.
  EXPECT_EQ(device.turns, 0);

  port.outCount = 5;
  // With the hook gone the count no longer falls, so the abort is what ends this wait.
  device.onTurn = nullptr;
  device.abortNow = true;
  comm::drainOutput(&port, kTimeout);
  EXPECT_EQ(status(), 12926);
}

// Carrier is bit 0x80 alone: 0x7F has every other bit and still means none. The shadow must come
// through unchanged, low bits included, so that a later takeModemStatus can still see them. The
// status is read with interrupts disabled, and they are enabled again afterwards.
TEST_F(PortOpsTest, CarrierDetectedKeepsTheModemStatusChangeBits) {
  struct Case {
    uint8_t shadow;
    bool carrier;
  };
  for (const Case& c :
       {Case{0x80, true}, Case{0x8B, true}, Case{0xFF, true}, Case{0x08, false}, Case{0x7F, false}}) {
    port.modemStatusShadow = c.shadow;
    // Set back to true for each row, so the false expected below must come from this call.
    device.interruptsAtModemRead = true;
    EXPECT_EQ(comm::carrierDetected(&port), c.carrier) << std::hex << int(c.shadow);
    EXPECT_EQ(port.modemStatusShadow, c.shadow);
    EXPECT_FALSE(device.interruptsAtModemRead);
    EXPECT_TRUE(pc::cpu().interruptFlag());
  }
}

// The second argument names the bits to keep, not those to clear: 0x8B & 0xF0 leaves 0x80 in the
// shadow, while the caller receives the full 0x8B.
TEST_F(PortOpsTest, TakeModemStatusReturnsTheValueBeforeClearing) {
  port.modemStatusShadow = 0x8B;
  EXPECT_EQ(comm::takeModemStatus(&port, 0xF0), 0x8B);
  EXPECT_EQ(port.modemStatusShadow, 0x80);
  EXPECT_TRUE(pc::cpu().interruptFlag());
}

TEST_F(PortOpsTest, TransmitterEmptyReadsTheLineStatusIntoTheShadow) {
  for (uint8_t line : {0x60, 0x40, 0x20, 0x1E}) {
    device.lineStatus = line;
    // A leftover value that differs from every line status tried, so the shadow must be replaced
    // rather than merged; merging 0x60 would give 0x6E. The answer itself depends on bit 0x40
    // only, so 0x20 alone is not enough.
    port.lineStatusShadow = 0x0E;
    EXPECT_EQ(comm::transmitterEmpty(&port), (line & 0x40) != 0) << std::hex << int(line);
    EXPECT_EQ(port.lineStatusShadow, line);
  }
}

// The layer takes both lines at once, so each call has to supply the other line from the shadow.
// Turning DTR off with 0x0B passes RTS as on, because bit 1 is set; turning RTS off with 0x0A
// leaves both off, because bit 0 was clear.
TEST_F(PortOpsTest, SetDtrAndSetRtsKeepTheOtherLine) {
  struct Case {
    uint8_t shadow;
    bool dtrCall, on, dtr, rts;
  };
  for (const Case& c : {Case{0x02, true, true, true, true}, Case{0x00, true, true, true, false},
                        Case{0x0B, true, false, false, true}, Case{0x01, false, true, true, true},
                        Case{0x0A, false, false, false, false}}) {
    port.modemControlShadow = c.shadow;
    c.dtrCall ? comm::setDtr(&port, c.on) : comm::setRts(&port, c.on);
    EXPECT_EQ(device.dtr, c.dtr) << int(c.shadow) << (c.dtrCall ? " DTR " : " RTS ") << c.on;
    EXPECT_EQ(device.rts, c.rts) << int(c.shadow) << (c.dtrCall ? " DTR " : " RTS ") << c.on;
  }
}

// Free output space is the ring size less the queued count, 64 - 10 = 54. Each flush must name its
// own direction only; the fake overwrites both flags on every call, so the second flush also
// proves that input was not asked for again.
TEST_F(PortOpsTest, CountsFlushesAndFlowGoThroughTheLayer) {
  receive("abc");
  port.outCount = 10;
  EXPECT_EQ(comm::inputCount(&port), 3);
  EXPECT_EQ(comm::outputCount(&port), 10);
  EXPECT_EQ(comm::outputFree(&port), 54);

  comm::flushInput(&port);
  EXPECT_TRUE(device.flushInput);
  EXPECT_FALSE(device.flushOutput);
  comm::flushOutput(&port);
  EXPECT_FALSE(device.flushInput);
  EXPECT_TRUE(device.flushOutput);
  EXPECT_EQ(device.flushCalls, 2);

  comm::enableHardwareFlow(&port, 4000, 500, 0x0A);
  EXPECT_TRUE(device.hwEnable);
  EXPECT_EQ(device.hwStopAt, 4000);
  EXPECT_EQ(device.hwResumeAt, 500);
  EXPECT_EQ(device.hwOptions, 0x0A);
}

}  // namespace
