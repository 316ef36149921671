// Hardware interrupts reaching the program: the interrupt flag, delivery at
// delivery points through the hooked vectors, and the controllers' EOI.
#include <gtest/gtest.h>

#include <string>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/chips/pic.h"
#include "pc/io/io.h"

namespace {

// What the handlers saw, in order: "<irq>" on entry, "+" when the flag was
// set inside a handler (it must not be).
std::string events;

// Leaves its mark in the trace, so one exact string comparison checks order, count and flag
// together: a handler entered with the flag set turns "4" into "4+".
void record(int irq) {
  events += std::to_string(irq);
  if (pc::cpu().interruptFlag()) events += "+";
}

void irq3Handler(pc::Registers&) {
  record(3);
  pc::outb(0x20, 0x20);
}

void irq4Handler(pc::Registers&) {
  record(4);
  pc::outb(0x20, 0x20);
}

// Raises IRQ 3 from inside: its port I/O delivers nothing while the flag is
// clear; only its sti lets the higher priority in.
void irq4NestingHandler(pc::Registers&) {
  // The expected trace is "4.3/": the "3" may fall only between the dot and the slash, where the
  // flag is set.
  record(4);
  pc::pic().setLine(3, true);
  pc::inb(0x21);
  events += ".";
  pc::restoreInterrupts(true);
  events += "/";
  // Clears the flag again before the EOI, so that no request freed by it is taken until this
  // handler has returned.
  pc::disableInterrupts();
  pc::outb(0x20, 0x20);
}

void irq4WithoutEoi(pc::Registers&) { record(4); }

void irq10Handler(pc::Registers&) {
  record(10);
  // A slave interrupt is in service in both controllers: as IRQ 10 in the slave and as the
  // cascade, IRQ 2, in the master. Each needs its own EOI.
  pc::outb(0xA0, 0x20);
  pc::outb(0x20, 0x20);
}

class CpuInterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::startTestMachine();
    events.clear();
  }
  void TearDown() override { pc::shutDownMachine(); }

  // The controllers latch a rising edge. Lowering the line first makes one even when an earlier
  // pulse left the line high.
  static void pulse(int irq) {
    pc::pic().setLine(irq, false);
    pc::pic().setLine(irq, true);
  }
  // Command 0Bh makes port 20h read back the in-service register. 0Ah then selects the request
  // register again, so later reads are not changed by this check.
  static uint8_t masterInService() {
    pc::outb(0x20, 0x0B);
    uint8_t value = pc::inb(0x20);
    pc::outb(0x20, 0x0A);
    return value;
  }
};

TEST_F(CpuInterruptTest, UnmaskedRequestRunsItsVectorWithTheFlagClear) {
  pc::cpu().setVector(0x0C, irq4Handler);
  pulse(4);
  pc::deliver();
  EXPECT_EQ(events, "") << "masked";
  // EBh has bits 2 and 4 clear, which opens the cascade and IRQ 4.
  pc::outb(0x21, 0xEB);  // the unmasking access itself lets it in
  EXPECT_EQ(events, "4");
  EXPECT_TRUE(pc::cpu().interruptFlag()) << "set again on return";
  EXPECT_EQ(masterInService(), 0x00);
  pc::deliver();
  EXPECT_EQ(events, "4") << "taken once";
}

TEST_F(CpuInterruptTest, ClearFlagHoldsDeliveryUntilRestored) {
  pc::cpu().setVector(0x0C, irq4Handler);
  pc::outb(0x21, 0xEB);
  bool outer = pc::disableInterrupts();
  EXPECT_TRUE(outer);
  pulse(4);
  pc::deliver();
  pc::inb(0x21);
  bool inner = pc::disableInterrupts();
  EXPECT_FALSE(inner);
  // The inner call returned false because the flag was already clear, so handing that value back
  // must not let the waiting IRQ 4 in.
  pc::restoreInterrupts(inner);
  EXPECT_EQ(events, "") << "a nested restore keeps the flag clear";
  pc::restoreInterrupts(outer);
  EXPECT_EQ(events, "4");
}

TEST_F(CpuInterruptTest, HandlerIsEnteredOnlyByHigherPrioritiesAndOnlyAfterSti) {
  pc::cpu().setVector(0x0C, irq4NestingHandler);
  pc::cpu().setVector(0x0B, irq3Handler);
  pc::outb(0x21, 0xE3);  // IRQ 2, 3, 4 unmasked
  pulse(4);
  pc::deliver();
  EXPECT_EQ(events, "4.3/");
}

TEST_F(CpuInterruptTest, MissingEoiBlocksTheSameAndLowerPriorities) {
  pc::cpu().setVector(0x0C, irq4WithoutEoi);
  pc::cpu().setVector(0x0B, irq3Handler);
  pc::outb(0x21, 0x00);
  pulse(4);
  pc::deliver();
  // The first IRQ 4 is still in service, so this second one is only latched, and IRQ 5 waits
  // behind it as well.
  pulse(4);
  pulse(5);
  pc::deliver();
  EXPECT_EQ(events, "4");
  pulse(3);
  pc::deliver();
  EXPECT_EQ(events, "43") << "a higher priority still gets through";
  // IRQ 3 has ended itself, so this EOI ends the first IRQ 4. The second one then runs and again
  // sends no EOI, so IRQ 5 stays blocked.
  pc::outb(0x20, 0x20);
  EXPECT_EQ(events, "434") << "the EOI lets the latched IRQ 4 in";
}

TEST_F(CpuInterruptTest, SlaveIrqRunsVector70hPlus) {
  pc::cpu().setVector(0x72, irq10Handler);
  // Bit 2 of the slave's mask is IRQ 10 (8 + 2), and its vector is 70h + 2 = 72h.
  pc::outb(0xA1, 0xFB);
  pulse(10);
  pc::deliver();
  EXPECT_EQ(events, "10");
  EXPECT_EQ(masterInService(), 0x00);
}

TEST_F(CpuInterruptTest, UnhookedIrqIsEndedByTheMachine) {
  pc::cpu().setVector(0x0C, irq4Handler);
  pc::outb(0x21, 0x00);
  pc::outb(0xA1, 0x00);
  pulse(3);   // nobody hooked 0Bh
  pulse(11);  // nor 73h
  pc::deliver();
  EXPECT_EQ(masterInService(), 0x00);
  pulse(4);
  // IRQ 4 ranks below both IRQ 3 and the cascade, so it would stay blocked if either were still in
  // service.
  pc::deliver();
  EXPECT_EQ(events, "4") << "lower priorities are not blocked";
}

TEST_F(CpuInterruptTest, IdleAfterAServedInterruptReturnsBeforeTimeMoves) {
  pc::cpu().setVector(0x0C, irq4Handler);
  pc::outb(0x21, 0xEB);
  pc::idle();
  int64_t start = pc::clock().localMicros();
  pulse(4);
  pc::deliver();
  ASSERT_EQ(events, "4");
  pc::idle();
  EXPECT_EQ(pc::clock().localMicros(), start) << "the program first gets a pass";
  pc::idle();
  EXPECT_GT(pc::clock().localMicros(), start) << "then the idle call waits";
  pulse(4);
  pc::idle();
  EXPECT_EQ(events, "44") << "an idle call is a delivery point";
}

}  // namespace
