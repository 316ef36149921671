/*
 * Checks the pair of interrupt controllers on their own, without a CPU: lines are raised, ports
 * are written, and the tests look at which request comes out. A rising edge latches a request, the
 * mask and the priorities decide whether it is deliverable, acknowledge() moves it into service,
 * and an EOI ends it. IRQ 8 to 15 pass through the slave and then through the master's IRQ 2, so
 * they are in service at both and need an EOI at each, slave first in these tests.
 */
#include "pc/chips/pic.h"

#include <gtest/gtest.h>

namespace {

constexpr uint16_t kMasterCommand = 0x20, kMasterMask = 0x21, kSlaveCommand = 0xA0, kSlaveMask = 0xA1;
constexpr uint8_t kEoi = 0x20;

class PicTest : public ::testing::Test {
 protected:
  // Unmasks everything at both controllers.
  void unmaskAll() {
    pic.write(kMasterMask, 0x00);
    pic.write(kSlaveMask, 0x00);
  }
  // Takes the deliverable request, or -1.
  int take() { return pic.hasDeliverable() ? pic.acknowledge() : -1; }
  // This EOI names no IRQ; it ends the highest priority in service, so nested interrupts end from
  // the inside out.
  void eoiMaster() { pic.write(kMasterCommand, kEoi); }
  void eoiSlave() { pic.write(kSlaveCommand, kEoi); }
  uint8_t inService(uint16_t command) {
    pic.write(command, 0x0B);
    uint8_t value = pic.read(command);
    // Switches reads back to the requests, since the tests read the command port directly and
    // expect those.
    pic.write(command, 0x0A);
    return value;
  }

  pc::Pic pic;
};

TEST_F(PicTest, StartsWithOnlyTheCascadeUnmasked) {
  // FBh has only bit 2 clear, the cascade; with the slave wholly masked, nothing can be delivered
  // yet.
  EXPECT_EQ(pic.read(kMasterMask), 0xFB);
  EXPECT_EQ(pic.read(kSlaveMask), 0xFF);
  pic.setLine(4, true);
  EXPECT_FALSE(pic.hasDeliverable());
  EXPECT_EQ(pic.read(kMasterCommand), 0x10);  // requested, though masked
  pic.write(kMasterMask, 0xEB);
  EXPECT_EQ(pic.read(kMasterMask), 0xEB);
  EXPECT_EQ(take(), 4);
}

TEST_F(PicTest, AMaskWriteTellsWhatItUnmasked) {
  // The rows run in order on one controller pair, each starting from the masks the last one left.
  // The result has one bit per IRQ, the slave's in the upper byte, and shows only bits that went
  // from masked to unmasked: FBh to EBh frees bit 4, so 0010h, and writing EBh again frees
  // nothing.
  const struct {
    uint16_t port;
    uint8_t value;
    uint16_t unmasked;
  } writes[] = {
      {kMasterMask, 0xEB, 0x0010},                                     // IRQ 4
      {kMasterMask, 0xEB, 0x0000},                                     // nothing new
      {kMasterMask, 0xFF, 0x0000},                                     // masking
      {kSlaveMask, 0xF3, 0x0C00},                                      // IRQ 10 and 11
      {kMasterCommand, kEoi, 0x0000}, {kMasterCommand, 0x11, 0x0000},  // ICW1 unmasks everything, but by
                                                                       // initialisation
      {kMasterMask, 0x08, 0x0000},                                     // ICW2 .. ICW4
      {kMasterMask, 0x04, 0x0000},    {kMasterMask, 0x01, 0x0000},    {kMasterMask, 0xFF, 0x0000},
      {kMasterMask, 0x7F, 0x0080},  // IRQ 7
  };
  // The unary plus turns the uint8_t into an int so that a failure prints a number.
  for (const auto& w : writes) EXPECT_EQ(pic.write(w.port, w.value), w.unmasked) << w.port << " " << +w.value;
}

TEST_F(PicTest, RequestIsLatchedOnTheRisingEdgeOnly) {
  unmaskAll();
  pic.setLine(3, true);
  EXPECT_EQ(take(), 3);
  eoiMaster();
  EXPECT_FALSE(pic.hasDeliverable()) << "a level that stays high does not request again";
  pic.setLine(3, true);
  EXPECT_FALSE(pic.hasDeliverable());
  pic.setLine(3, false);
  pic.setLine(3, true);
  EXPECT_EQ(take(), 3) << "a new edge requests again";
}

TEST_F(PicTest, EdgeWhileInServiceWaitsForTheEoi) {
  unmaskAll();
  pic.setLine(4, true);
  EXPECT_EQ(take(), 4);
  pic.setLine(4, false);
  pic.setLine(4, true);
  EXPECT_FALSE(pic.hasDeliverable());
  // The same IRQ is now both requested and in service; the two registers are separate, so the new
  // edge is kept until the EOI.
  EXPECT_EQ(pic.read(kMasterCommand), 0x10);
  EXPECT_EQ(inService(kMasterCommand), 0x10);
  eoiMaster();
  EXPECT_EQ(inService(kMasterCommand), 0x00);
  EXPECT_EQ(take(), 4);
}

TEST_F(PicTest, LineFallingBeforeTheRequestIsTakenWithdrawsIt) {
  unmaskAll();
  pic.setLine(5, true);
  // Nothing acknowledged the request while the line was high, so the falling line takes it back.
  pic.setLine(5, false);
  EXPECT_FALSE(pic.hasDeliverable());
  EXPECT_EQ(pic.read(kMasterCommand), 0x00);
}

TEST_F(PicTest, MaskedRequestIsDeliveredWhenUnmasked) {
  pic.setLine(4, true);
  EXPECT_FALSE(pic.hasDeliverable());
  pic.write(kMasterMask, 0xEB);
  EXPECT_EQ(take(), 4);
}

TEST_F(PicTest, FixedPrioritiesAndNesting) {
  unmaskAll();
  pic.setLine(5, true);
  pic.setLine(3, true);
  EXPECT_EQ(take(), 3) << "the lower IRQ number first";
  EXPECT_FALSE(pic.hasDeliverable()) << "IRQ 5 waits while 3 is in service";
  pic.setLine(1, true);
  EXPECT_EQ(take(), 1) << "a higher priority nests";
  // Bits 1 and 3: IRQ 1 interrupted IRQ 3, and both are still open.
  EXPECT_EQ(inService(kMasterCommand), 0x0A);
  eoiMaster();  // ends IRQ 1, the highest in service
  EXPECT_EQ(inService(kMasterCommand), 0x08);
  EXPECT_FALSE(pic.hasDeliverable());
  // Ends IRQ 3, after which the waiting IRQ 5 is no longer outranked.
  eoiMaster();
  EXPECT_EQ(take(), 5);
}

TEST_F(PicTest, SlaveRequestsGoThroughTheCascade) {
  pic.setLine(10, true);
  EXPECT_FALSE(pic.hasDeliverable()) << "masked at the slave";
  // Bit 2 of the slave is IRQ 10, since its bits count from IRQ 8.
  pic.write(kSlaveMask, 0xFB);
  EXPECT_EQ(pic.read(kSlaveCommand), 0x04);
  EXPECT_EQ(pic.read(kMasterCommand), 0x04) << "the slave drives master IRQ 2";
  pic.write(kMasterMask, 0xFF);
  EXPECT_FALSE(pic.hasDeliverable()) << "the cascade is masked at the master";
  pic.write(kMasterMask, 0xFB);
  EXPECT_EQ(take(), 10);
  EXPECT_EQ(inService(kSlaveCommand), 0x04);
  EXPECT_EQ(inService(kMasterCommand), 0x04);
}

// The order that comes out is 1, 12, 9, 3: what comes through the slave takes the rank of IRQ 2 at
// the master, below IRQ 1 and above IRQ 3.
TEST_F(PicTest, SlaveIrqsRankInPlaceOfIrq2) {
  unmaskAll();
  pic.setLine(3, true);
  pic.setLine(12, true);
  pic.setLine(1, true);
  EXPECT_EQ(take(), 1);
  eoiMaster();
  EXPECT_EQ(take(), 12) << "above IRQ 3";
  pic.setLine(9, true);
  EXPECT_FALSE(pic.hasDeliverable()) << "the cascade is in service at the master";
  // This frees the slave, but IRQ 9 still has to pass the master, where IRQ 2 stays in service
  // until its own EOI.
  eoiSlave();
  EXPECT_FALSE(pic.hasDeliverable()) << "still in service at the master";
  eoiMaster();
  EXPECT_EQ(take(), 9);
  eoiSlave();
  eoiMaster();
  EXPECT_EQ(take(), 3);
}

TEST_F(PicTest, InitialisationUnmasksAndClearsAndIgnoresItsWords) {
  pic.write(kMasterMask, 0xEB);
  // Leaves IRQ 4 in service and, two lines on, IRQ 3 requested, so that the initialisation has
  // both kinds of state to clear.
  pic.setLine(4, true);
  EXPECT_EQ(take(), 4);
  pic.setLine(3, true);
  // ICW1 (cascade, ICW4 needed), ICW2 vector base, ICW3, ICW4.
  pic.write(kMasterCommand, 0x11);
  EXPECT_EQ(pic.read(kMasterMask), 0x00);
  for (uint8_t word : {0x08, 0x04, 0x01}) pic.write(kMasterMask, word);
  EXPECT_EQ(pic.read(kMasterMask), 0x00) << "the words are not masks";
  EXPECT_EQ(inService(kMasterCommand), 0x00);
  EXPECT_FALSE(pic.hasDeliverable()) << "requests are cleared; a line must rise again";
  // After the three words the port takes masks again; E7h opens IRQ 3 and 4.
  pic.write(kMasterMask, 0xE7);
  EXPECT_EQ(pic.read(kMasterMask), 0xE7);
  // The line has been high since before the initialisation, so it must fall before it can give a
  // new edge.
  pic.setLine(3, false);
  pic.setLine(3, true);
  EXPECT_EQ(take(), 3);
}

// The two controllers have separate vector ranges: IRQ 0 to 7 start at 08h and IRQ 8 to 15 at 70h,
// so IRQ 15 is 70h + 7.
TEST(PicVectors, IrqsMapToTheAtVectors) {
  EXPECT_EQ(pc::Pic::vectorOf(0), 0x08);
  EXPECT_EQ(pc::Pic::vectorOf(4), 0x0C);
  EXPECT_EQ(pc::Pic::vectorOf(7), 0x0F);
  EXPECT_EQ(pc::Pic::vectorOf(8), 0x70);
  EXPECT_EQ(pc::Pic::vectorOf(15), 0x77);
}

}  // namespace
