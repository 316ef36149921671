// A software interrupt is a delivery point, then the vector's handler on
// the caller's registers. The delivery point is skipped only while the
// board's gate says it has nothing to do; it is then counted in the gate.
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/chips/attention_gate.h"
#include "pc/chips/cpu.h"

namespace {

using pc::AttentionGate;

int deliveries = 0;
void countDelivery() { ++deliveries; }

// The handler a program hooked: it sees the caller's registers as they
// came and answers in them.
pc::Registers seen;
void hooked(pc::Registers& regs) {
  seen = regs;
  regs.ax = 0xBEEF;
  regs.flags |= pc::Registers::kCarry;
}

TEST(CpuSoftwareInterruptTest, SkipsOnlyADeliveryPointWithNothingToDo) {
  struct Case {
    const char* name;
    uint64_t word;
    bool delivered;
    uint64_t after;  // the gate's word after the call
  };
  const uint64_t attention = AttentionGate::raised(uint64_t{1} << AttentionGate::kAttentionShift);
  const uint64_t lookDue = AttentionGate::kCount;
  const uint64_t largest = AttentionGate::kBorrowed - 1;
  for (const Case& c : {Case{"open, a count left", 5, false, 4}, Case{"open, the last count", 1, false, 0},
                        Case{"the look is due next", 0, true, 0}, Case{"a look due", lookDue, true, lookDue},
                        Case{"the largest count", largest, false, largest - 1},
                        Case{"an attention bit", attention | 5, true, attention | 5},
                        Case{"closed, no count", AttentionGate::kClosed, true, AttentionGate::kClosed}}) {
    SCOPED_TRACE(c.name);
    AttentionGate gate{c.word};
    pc::Cpu cpu;
    cpu.reset();
    cpu.setHooks({.deliver = countDelivery, .gate = &gate});
    cpu.setVector(0x14, hooked);
    deliveries = 0;
    pc::Registers regs;
    regs.ax = 0x0300;
    regs.dx = 2;
    cpu.interrupt(0x14, regs);
    EXPECT_EQ(deliveries, c.delivered ? 1 : 0);
    EXPECT_EQ(gate.word, c.after);
    EXPECT_EQ(seen.ax, 0x0300);
    EXPECT_EQ(seen.dx, 2);
    EXPECT_EQ(regs.ax, 0xBEEF);
    EXPECT_TRUE(regs.carry());
  }
}

TEST(CpuSoftwareInterruptTest, WithoutAGateEveryDeliveryPointIsMade) {
  pc::Cpu cpu;
  cpu.reset();
  cpu.setHooks({.deliver = countDelivery});
  cpu.setVector(0x21, hooked);
  deliveries = 0;
  pc::Registers regs;
  for (int i = 0; i < 3; ++i) cpu.interrupt(0x21, regs);
  EXPECT_EQ(deliveries, 3);
}

}  // namespace
