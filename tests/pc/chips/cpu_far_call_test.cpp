// Entries placed in the machine's memory: far calls reach them, and a
// vector pointing at one points at its place.
#include <gtest/gtest.h>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/cpu.h"
#include "pc/io/io.h"

namespace {

int firstCalls = 0, secondCalls = 0;
void first(pc::Registers& regs) {
  ++firstCalls;
  regs.ax = 0x1111;
}
void second(pc::Registers& regs) {
  ++secondCalls;
  regs.ax = 0x2222;
}
void notPlaced(pc::Registers&) {}

class CpuFarCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::startTestMachine();
    firstCalls = secondCalls = 0;
  }
  void TearDown() override { pc::shutDownMachine(); }
};

TEST_F(CpuFarCallTest, CallsTheEntryPlacedThere) {
  pc::cpu().placeEntry({0xC800, 0x0010}, first);
  pc::cpu().placeEntry({0xC800, 0x0020}, second);
  pc::Registers regs;
  ASSERT_TRUE(pc::cpu().callFar({0xC800, 0x0020}, regs));
  EXPECT_EQ(regs.ax, 0x2222);
  // Another segment and offset for the same place is the same code.
  ASSERT_TRUE(pc::cpu().callFar({0xC801, 0x0000}, regs));
  EXPECT_EQ(regs.ax, 0x1111);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 1);
  // Placing another entry at a place replaces the one there.
  pc::cpu().placeEntry({0xC801, 0x0010}, first);
  ASSERT_TRUE(pc::cpu().callFar({0xC800, 0x0020}, regs));
  EXPECT_EQ(firstCalls, 2);
}

TEST_F(CpuFarCallTest, NothingPlacedThereIsNotCalled) {
  pc::cpu().placeEntry({0xC800, 0x0010}, first);
  pc::Registers regs;
  regs.ax = 0x1234;
  EXPECT_FALSE(pc::cpu().callFar({0xC800, 0x0011}, regs));
  EXPECT_FALSE(pc::cpu().callFar({0x0000, 0x0000}, regs));
  EXPECT_EQ(regs.ax, 0x1234);
  EXPECT_EQ(firstCalls, 0);
  // A new machine has none of the old one's entries.
  support::startTestMachine();
  EXPECT_FALSE(pc::cpu().callFar({0xC800, 0x0010}, regs));
}

TEST_F(CpuFarCallTest, AVectorPointsWhereItsHandlerIsPlaced) {
  pc::cpu().placeEntry({0xC800, 0x0010}, first);
  pc::cpu().setVector(0x60, first);
  EXPECT_EQ(pc::cpu().vectorAddress(0x60), (pc::FarAddress{0xC800, 0x0010}));
  // Hooked by a handler with no place, then given back.
  pc::InterruptHandler before = pc::cpu().vector(0x60);
  pc::cpu().setVector(0x60, notPlaced);
  EXPECT_EQ(pc::cpu().vectorAddress(0x60), pc::FarAddress{});
  pc::cpu().setVector(0x60, before);
  EXPECT_EQ(pc::cpu().vectorAddress(0x60), (pc::FarAddress{0xC800, 0x0010}));
  EXPECT_EQ(pc::cpu().vectorAddress(0x61), pc::FarAddress{});
}

}  // namespace
