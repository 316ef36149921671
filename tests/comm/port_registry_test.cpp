/*
 * Checks the table of device-layer entries that port calls go through, and the port slots the
 * registry keeps beside it. The fixture calls initPortRegistry before each of its tests, which
 * empties the slots, clears the status and puts the stub entries back; a test then calls the stubs
 * or installs entries of its own over them. Outcomes are read back through the shared comm status,
 * so tests first set it to a known value. The exit test runs a whole program and records the order
 * in which its exit procedures act.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "machine_harness.h"
#include "pc/board/program_runner.h"
#include "pc/io/io.h"
#include "pc/runtime/runtime.h"

namespace {

using comm::PortRecord;

// One call of a stub entry; returns what the entry returned (0 for none).
struct StubCall {
  const char* entry;
  std::function<int(PortRecord*&)> call;
};

// The reference is static so that the captureless lambdas can use it. Each lambda folds what its
// entry returned or wrote into one int, arranged so that an entry that does nothing gives 0.
std::vector<StubCall> stubCalls() {
  static comm::DeviceLayer& t = comm::deviceLayer();
  return {
      {"openPortConfigured",
       [](PortRecord*& p) { return int(t.openPortConfigured(p, 0, 2400, 0, 8, 1, 100, 100, 0x77)); }},
      {"openPort", [](PortRecord*& p) { return int(t.openPort(p, 0, 100, 100)); }},
      {"closePort", [](PortRecord*& p) { return t.closePort(p), 0; }},
      {"setLine", [](PortRecord*& p) { return int(t.setLine(p, 2400, 0, 8, 1)); }},
      {"getLine",
       [](PortRecord*& p) {
         // All four start at 7, so untouched outputs give 7 + 7 + 7 + 7 - 28 = 0, while an entry
         // that cleared them would give -28.
         int32_t baud = 7;
         uint8_t parity = 7, data = 7, stop = 7;
         t.getLine(p, baud, parity, data, stop, true);
         return baud + parity + data + stop - 28;
       }},
      {"setModemControl", [](PortRecord*& p) { return t.setModemControl(p, true, true), 0; }},
      {"getModemControl",
       [](PortRecord*& p) {
         bool dtr = false, rts = false;
         t.getModemControl(p, dtr, rts);
         return int(dtr) + int(rts);
       }},
      {"getChar",
       [](PortRecord*& p) {
         uint8_t ch = 0;
         t.getChar(p, ch);
         return int(ch);
       }},
      {"peekChar",
       [](PortRecord*& p) {
         uint8_t ch = 0;
         t.peekChar(p, ch, 1);
         return int(ch);
       }},
      {"putChar", [](PortRecord*& p) { return t.putChar(p, 'x'), 0; }},
      {"startTransmitter", [](PortRecord*& p) { return t.startTransmitter(p), 0; }},
      {"charReady", [](PortRecord*& p) { return int(t.charReady(p)); }},
      {"transmitReady", [](PortRecord*& p) { return int(t.transmitReady(p)); }},
      {"sendBreak", [](PortRecord*& p) { return t.sendBreak(p), 0; }},
      {"activatePort", [](PortRecord*& p) { return t.activatePort(p, true), 0; }},
      {"deactivatePort", [](PortRecord*& p) { return t.deactivatePort(p, true), 0; }},
      {"savePortState",
       [](PortRecord*& p) {
         comm::UartSavedState state;
         t.savePortState(p, state);
         return int(state.modemControl) + int(state.interruptEnable);
       }},
      {"restorePortState", [](PortRecord*& p) { return t.restorePortState(p, comm::UartSavedState{}), 0; }},
      {"lineStatus", [](PortRecord*& p) { return int(t.lineStatus(p)); }},
      {"modemStatus", [](PortRecord*& p) { return int(t.modemStatus(p)); }},
      {"setHardwareFlow", [](PortRecord*& p) { return t.setHardwareFlow(p, true, 400, 100, 0x0A), 0; }},
      {"hardwareFlowState", [](PortRecord*& p) { return int(t.hardwareFlowState(p)); }},
      {"setSoftwareFlow", [](PortRecord*& p) { return t.setSoftwareFlow(p, true, 400, 100, 1), 0; }},
      {"softwareFlowState", [](PortRecord*& p) { return int(t.softwareFlowState(p)); }},
      {"setFlowChars", [](PortRecord*& p) { return t.setFlowChars(p, 17, 19, true), 0; }},
      {"bufferStatus",
       [](PortRecord*& p) {
         uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
         t.bufferStatus(p, inFree, outFree, inUsed, outUsed);
         return inFree + outFree + inUsed + outUsed;
       }},
      {"flushBuffers", [](PortRecord*& p) { return t.flushBuffers(p, true, true), 0; }},
      {"setPortResources", [](PortRecord*&) { return t.setPortResources(0, 0x3F8, 4, 12), 0; }},
  };
}

class PortRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { comm::initPortRegistry(); }
};

TEST_F(PortRegistryTest, StubLayerRefusesEveryOperationAndChangesNothing) {
  std::vector<StubCall> calls = stubCalls();
  ASSERT_EQ(calls.size(), 28u);  // all entries but reportError
  for (const StubCall& stub : calls) {
    PortRecord record;
    // A count other than zero, so that a stub that took a character or flushed the ring would show
    // up in the byte comparison.
    record.inCount = 3;
    unsigned char before[sizeof record];
    std::memcpy(before, &record, sizeof record);
    PortRecord* port = &record;
    // Overwrites the status the previous entry left, so the kNoLayer checked below has to come
    // from this call.
    comm::setCommStatus(1);
    EXPECT_EQ(stub.call(port), 0) << stub.entry;
    EXPECT_EQ(comm::getCommStatus(), comm::status::kNoLayer) << stub.entry;
    // The port goes in by reference, so an entry such as openPort or closePort could replace or
    // null it; the stub must do neither.
    EXPECT_EQ(port, &record) << stub.entry;
    EXPECT_EQ(std::memcmp(&record, before, sizeof record), 0) << stub.entry;
  }
}

TEST_F(PortRegistryTest, ReportErrorStripsTheErrorClassOnlyWhenThePortAsks) {
  struct Case {
    uint16_t code;
    bool strip;
    uint16_t expected;
  };
  // Stripping takes 10000 off: 12923 becomes 2923 and 18904 becomes 8904. The codes 2922 and 0 lie
  // below 10000 and pass unchanged even when the port asks for stripping.
  for (const Case& c : {Case{12923, false, 12923}, Case{12923, true, 2923}, Case{18904, true, 8904},
                        Case{2922, false, 2922}, Case{2922, true, 2922}, Case{0, true, 0}}) {
    PortRecord port;
    port.stripErrorClass = c.strip;
    // Starts at 1 so that the case expecting 0 shows reportError stored that 0 itself.
    comm::setCommStatus(1);
    comm::deviceLayer().reportError(&port, c.code);
    EXPECT_EQ(comm::getCommStatus(), c.expected) << c.code << " strip " << c.strip;
  }
}

bool answerYes(PortRecord*) { return true; }
bool answerNo(PortRecord*) { return false; }
int transmitterStarts = 0;
void countStart(PortRecord*) { ++transmitterStarts; }

// Installing merges into the current table. After both installs startTransmitter still comes from
// first, charReady comes from second, which replaced first's, and transmitReady is the stub that
// neither layer touched.
TEST_F(PortRegistryTest, InstallingALayerKeepsTheEntriesItLeavesEmpty) {
  comm::DeviceLayer first{};
  first.startTransmitter = countStart;
  first.charReady = answerNo;
  comm::installLayer(first);

  comm::DeviceLayer second{};  // like the FOSSIL layer: no entry 11
  second.charReady = answerYes;
  comm::installLayer(second);

  PortRecord port;
  transmitterStarts = 0;
  comm::deviceLayer().startTransmitter(&port);
  EXPECT_EQ(transmitterStarts, 1);
  EXPECT_TRUE(comm::deviceLayer().charReady(&port));
  comm::setCommStatus(0);
  EXPECT_FALSE(comm::deviceLayer().transmitReady(&port));  // still the stub's
  EXPECT_EQ(comm::getCommStatus(), comm::status::kNoLayer);

  // The stub fills every entry, so installing it replaces them all.
  comm::installLayer(comm::stubLayer());
  // The count staying at 1 shows that countStart has left the table.
  comm::deviceLayer().startTransmitter(&port);
  EXPECT_EQ(transmitterStarts, 1);
  EXPECT_EQ(comm::getCommStatus(), comm::status::kNoLayer);
}

TEST_F(PortRegistryTest, StartUpEmptiesTheSlotsAndPutsTheStubBack) {
  PortRecord port;
  comm::portSlots()[5] = &port;
  comm::DeviceLayer layer{};
  layer.charReady = answerYes;
  comm::installLayer(layer);
  // A left-over status that start-up has to clear. The zero is checked before charReady is called,
  // because the stub's charReady sets the status again.
  comm::setCommStatus(2923);

  comm::initPortRegistry();
  for (PortRecord* slot : comm::portSlots()) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_FALSE(comm::deviceLayer().charReady(&port));
  EXPECT_EQ(comm::getCommStatus(), comm::status::kNoLayer);
}

// What the program's run saw, in order.
std::vector<std::string> events;
// These have static storage so that the captureless program lambda below can reach them.
PortRecord portInSlot3, portInSlot9;

// The slot the reference is, or -1 when it is some other variable.
int slotOf(PortRecord* const& reference) {
  // Compares addresses, not the pointers stored there, so it tells whether the caller passed the
  // slot itself or a copy of its contents. The bound is inclusive because kPortSlots is itself a
  // valid slot number.
  for (int slot = 0; slot <= comm::kPortSlots; ++slot) {
    if (&comm::portSlots()[slot] == &reference) return slot;
  }
  return -1;
}

// Plays the part of a port's own close procedure. It must read the record before nulling the
// reference; as that reference is the slot, nulling it is also what leaves the slot empty for the
// check at the end.
void closeForgotten(PortRecord*& port) {
  int slot = slotOf(port);
  events.push_back("close slot " + std::to_string(slot) + " record " + std::to_string(port->slotNumber));
  port = nullptr;
}

void earlierExitProcedure() { events.push_back("earlier exit procedure"); }
pc::ExitProcedure beforeDoor = nullptr;
void doorExitProcedure() {
  // Puts the previously installed procedure back first, so that the chain goes on to the
  // registry's exit procedure after this one returns.
  pc::setExitProcedure(beforeDoor);
  events.push_back("door exit procedure, slot 3 " +
                   std::string(comm::portSlots()[3] != nullptr ? "still open" : "closed"));
}

// Exit procedures run in the reverse order of installation. The program installs the earlier one,
// then the registry's through initPortRegistry, then the door's, so the door still sees slot 3
// open, the registry closes the ports next, and the earlier procedure comes last.
TEST(PortRegistryExit, ForgottenPortsAreClosedThroughTheirOwnCloseAfterTheLaterExitProcedures) {
  events.clear();
  support::startTestMachine();
  int code = pc::runProgram([] {
    pc::setExitProcedure(earlierExitProcedure);
    comm::initPortRegistry();
    for (PortRecord* record : {&portInSlot3, &portInSlot9}) record->closeProc = closeForgotten;
    portInSlot3.slotNumber = 3;
    portInSlot9.slotNumber = 9;
    // Filled in the order 9, 3, while the expected events close 3 before 9: closing goes by slot
    // number, not by order of entry.
    comm::portSlots()[9] = &portInSlot9;
    comm::portSlots()[3] = &portInSlot3;
    beforeDoor = pc::exitProcedure();
    pc::setExitProcedure(doorExitProcedure);
    comm::setCommStatus(0);
    pc::halt(7);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(events,
            (std::vector<std::string>{"door exit procedure, slot 3 still open", "close slot 3 record 3",
                                      "close slot 9 record 9", "earlier exit procedure"}));
  for (PortRecord* slot : comm::portSlots()) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(comm::getCommStatus(), 0);  // empty slots are left alone
}

TEST(CommStatusHelpers, BlocksAreAllocatedAndReleased) {
  void* block = nullptr;
  ASSERT_TRUE(comm::allocBlock(block, 5000));
  ASSERT_NE(block, nullptr);
  // Writes all 5000 bytes, so the block has to be usable over its full length.
  std::memset(block, 0xAA, 5000);
  comm::freeBlock(block, 5000);
  EXPECT_EQ(block, nullptr);
  comm::freeBlock(block, 5000);  // an empty reference: nothing to release
  EXPECT_EQ(block, nullptr);
}

TEST(CommStatusHelpers, InRangeIsInclusiveAndUnsigned) {
  struct Case {
    uint16_t value, low, high;
    bool expected;
  };
  // Bounds such as 65521 would be negative as signed 16-bit numbers, and 10 in 10..65521 would
  // then fail. The last case has its bounds reversed, 6..4, which makes an empty range, so 5 is
  // outside.
  for (const Case& c :
       {Case{10, 10, 65521, true}, Case{65521, 10, 65521, true}, Case{9, 10, 65521, false},
        Case{65522, 10, 65521, false}, Case{0xFFFF, 0, 0x7FFF, false}, Case{5, 6, 4, false}}) {
    EXPECT_EQ(comm::inRange(c.value, c.low, c.high), c.expected)
        << c.value << " in " << c.low << ".." << c.high;
  }
}

}  // namespace
