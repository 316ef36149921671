// The UART chips as a program reaches them on the port bus: COM1 at 3F8h
// (IRQ 4) on a loopback line, on a machine with the virtual clock, where
// every port access is a delivery point that services the chip.
#include "pc/chips/uart.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"
#include "pc/lines/loopback.h"

namespace {

using namespace pc::uart_reg;

constexpr uint16_t kBase = 0x3F8;
// On the virtual clock the line is served before the register is read, so a byte the peer has just
// sent already shows in this read.
uint8_t in(uint8_t reg) { return pc::inb(kBase + reg); }
// The line is served ahead of the write here too, so a byte put in THR is still unsent when the
// call returns.
void out(uint8_t reg, uint8_t value) { pc::outb(kBase + reg, value); }

// The chip detection a serial driver runs: 0 no UART, 1 8250B, 2 16450,
// 3 16550, 4 16550A.
int detectUart(uint16_t base) {
  // A port with no chip behind it reads FFh, so bits that a UART keeps at zero come back set.
  if ((pc::inb(base + kIer) & ier::kUnused) || (pc::inb(base + kIir) & iir::kUnused) ||
      (pc::inb(base + kMcr) & mcr::kUnused))
    return 0;
  // IER must hold the zero written to it. The old value is put back before the result is judged,
  // so the probe leaves the enabled sources as they were.
  uint8_t enable = pc::inb(base + kIer);
  pc::outb(base + kIer, 0);
  bool cleared = pc::inb(base + kIer) == 0;
  pc::outb(base + kIer, enable);
  if (!cleared) return 0;
  uint8_t scratch = pc::inb(base + kScr);
  pc::outb(base + kScr, 0xF0);
  // The 8250B has no scratch register and reads FFh here, so there is nothing to restore before
  // returning.
  if (pc::inb(base + kScr) != 0xF0) return 1;
  pc::outb(base + kScr, scratch);
  uint8_t before = pc::inb(base + kIir);
  pc::outb(base + kFcr, fcr::kEnable | fcr::kTrigger14);
  uint8_t after = pc::inb(base + kIir);
  // Turns the FIFOs off again only if they were off before the probe, so a driver's own setting of
  // them survives.
  if ((before & iir::kFifosEnabled) != iir::kFifosEnabled) {
    pc::outb(base + kFcr, fcr::kEnable);
    pc::outb(base + kFcr, fcr::kOff);
  }
  // The top two IIR bits tell the chips apart once the FIFOs are enabled: 81h gives 2, the 16550,
  // and C1h gives 3, the 16550A.
  switch (after >> iir::kFifoShift) {
    case 0: return 2;
    case 2: return 3;
    case 3: return 4;
    default: return -1;
  }
}

class UartTest : public ::testing::Test {
 protected:
  void TearDown() override { pc::shutDownMachine(); }

  // With the host clock the machine serves its lines only when a poll is
  // due, so what happens at the other delivery points shows.
  void start(const std::string& setting = "", bool hostClock = false) {
    // Each start gets a new line, so counts of breaks and hang-ups and the bytes sent begin afresh
    // even when a test starts the machine twice.
    line = std::make_shared<pc::LoopbackLine>();
    pc::MachineConfig config = support::testMachineConfig();
    if (hostClock) config.clock = pc::ClockConfig{};
    config.comPorts[0] = setting;
    config.comLines[0] = line;
    pc::resetMachine(config);
  }

  // The test's own hold on the line, through which it plays the peer and looks at what the chip
  // did.
  std::shared_ptr<pc::LoopbackLine> line;
};

struct TypeCase {
  const char* setting;
  int detected;
};

class UartTypeTest : public UartTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(UartTypeTest, DetectionTellsTheTypeAndLeavesTheFifoOff) {
  start(GetParam().setting);
  EXPECT_EQ(detectUart(kBase), GetParam().detected);
  EXPECT_EQ(in(kIir)&iir::kFifosEnabled, 0);
}

// The empty setting stands for the default chip, which must be detected as a 16550A.
INSTANTIATE_TEST_SUITE_P(Types, UartTypeTest,
                         ::testing::Values(TypeCase{"uart=8250", 1}, TypeCase{"uart=16450", 2},
                                           TypeCase{"uart=16550", 3}, TypeCase{"uart=16550a", 4},
                                           TypeCase{"", 4}));

TEST_F(UartTest, NoUartAnswersElsewhere) {
  start();
  EXPECT_EQ(detectUart(0x2F8), 0);
  EXPECT_EQ(pc::inb(0x2FD), 0xFF);
}

TEST_F(UartTest, ScratchRegisterOfThe8250BIsMissing) {
  start("uart=8250");
  out(kScr, 0x5A);
  EXPECT_EQ(in(kScr), 0xFF);
  start("uart=16450");
  out(kScr, 0x5A);
  EXPECT_EQ(in(kScr), 0x5A);
}

TEST_F(UartTest, BrokenFifoShowsInIirOnlyAndStillHoldsOneByte) {
  start("uart=16550");
  // C7h enables and clears both FIFOs with trigger 14. This chip answers with only the upper of
  // the two FIFO bits in IIR, 81h instead of C1h.
  out(kFcr, 0xC7);
  EXPECT_EQ(in(kIir), 0x81);
  line->peerSends("ab");
  EXPECT_EQ(in(kLsr)&lsr::kDr, 1);
  EXPECT_EQ(line->unread(), 1u) << "no FIFO: one byte at a time";
  out(kFcr, 0x00);
  EXPECT_EQ(in(kIir), 0x01);
}

TEST_F(UartTest, DivisorLatchSetsTheLineSpeedWhenLatchCloses) {
  start();
  EXPECT_EQ(in(kLcr), 0x03);
  out(kLcr, lcr::kDlab);
  // The divisor is 115200 divided by the speed: 12 gives 9600, 48 gives 2400 and 1 gives 115200.
  EXPECT_EQ(in(kDll), 12) << "9600 as the BIOS left it";
  EXPECT_EQ(in(kDlm), 0);
  out(kDll, 48);
  out(kDlm, 0);
  EXPECT_EQ(line->baud(), 0u) << "nothing while the latch is open";
  out(kLcr, 0x1B);  // 8 data bits, even parity
  EXPECT_EQ(line->baud(), 2400u);
  out(kLcr, lcr::kDlab);
  out(kDll, 12);
  out(kLcr, 0x1B);
  EXPECT_EQ(line->baud(), 9600u);
  // Opens the latch with the same line format to show that closing it kept the divisor.
  out(kLcr, 0x9B);
  EXPECT_EQ(in(kDll), 12);
  EXPECT_EQ(in(kDlm), 0);
  out(kLcr, 0x1B);
  out(kLcr, lcr::kDlab);
  out(kDll, 1);
  out(kLcr, 0x03);
  EXPECT_EQ(line->baud(), 115200u);
}

TEST_F(UartTest, BreakBitSendsOneBreak) {
  start();
  out(kLcr, 0x43);
  // Writing the bit while it is already set continues the same break; only a change from clear to
  // set counts as another.
  out(kLcr, 0x43);
  EXPECT_EQ(line->breaks(), 1);
  out(kLcr, 0x03);
  out(kLcr, 0x43);
  EXPECT_EQ(line->breaks(), 2);
}

TEST_F(UartTest, ModemControlDrivesTheLine) {
  start();
  EXPECT_TRUE(line->dtr());
  EXPECT_TRUE(line->rts());
  EXPECT_EQ(in(kMcr), 0x03);
  // 09h keeps DTR and OUT2 but drops RTS, which is no hang-up. Only the fall of DTR in the next
  // write is.
  out(kMcr, 0x09);
  EXPECT_FALSE(line->rts());
  EXPECT_EQ(line->hangUps(), 0);
  out(kMcr, 0x08);
  EXPECT_FALSE(line->dtr());
  EXPECT_EQ(line->hangUps(), 1);
  EXPECT_EQ(in(kMcr), 0x08);
}

TEST_F(UartTest, LineStatusShowsDataAndTransmitterState) {
  start("uart=16450");
  EXPECT_EQ(in(kLsr), 0x60);
  line->peerSends("Q");
  EXPECT_EQ(in(kLsr), 0x61);
  EXPECT_EQ(in(kRbr), 'Q');
  EXPECT_EQ(in(kLsr), 0x60);
  out(kThr, 'x');
  EXPECT_EQ(line->sent(), "") << "the transmitter works at delivery points";
  pc::deliver();
  EXPECT_EQ(line->sent(), "x");
  EXPECT_EQ(in(kLsr), 0x60) << "the line took the byte";
}

TEST_F(UartTest, OverrunInLoopbackSetsOeUntilRead) {
  start("uart=16450");
  // Loopback delivers each THR byte to RBR, so the second write arrives while the first byte is
  // still unread. LSR is then 61h plus the overrun bit 02h.
  out(kMcr, 0x13);
  out(kThr, '1');
  out(kThr, '2');
  EXPECT_EQ(in(kLsr), 0x63);
  EXPECT_EQ(in(kLsr), 0x61) << "error bits clear on read";
  EXPECT_EQ(in(kRbr), '2') << "the new byte overwrites RBR";
}

TEST_F(UartTest, ModemStatusFollowsTheLineWithDeltaBits) {
  start();
  EXPECT_EQ(in(kMsr), 0xB0);  // DCD, DSR, CTS
  line->setCts(false);
  // CTS is gone from B0h, leaving A0h, and its delta bit adds 01h.
  EXPECT_EQ(in(kMsr), 0xA1);
  EXPECT_EQ(in(kMsr), 0xA0) << "delta bits clear on read";
  line->setDsr(false);
  line->setCarrier(false);
  // No line is up any more; 02h and 08h are the deltas of DSR and DCD.
  EXPECT_EQ(in(kMsr), 0x0A);
  line->setRing(true);
  EXPECT_EQ(in(kMsr), 0x40) << "RI's rising edge sets no delta";
  line->setRing(false);
  EXPECT_EQ(in(kMsr), 0x04) << "its trailing edge does";
  line->setCts(true);
  EXPECT_EQ(in(kMsr), 0x11);
  line->setOutputLimit(0);
  EXPECT_EQ(in(kMsr), 0x01) << "a full line lowers CTS";
}

TEST_F(UartTest, IirShowsSourcesByPriority) {
  start("uart=16450");
  line->setCarrier(false);
  in(kLsr);         // a delivery point: DCD's change is seen (its delta stays)
  out(kMcr, 0x1B);  // loopback: OUT2 comes back as DCD
  out(kThr, '1');
  out(kThr, '2');  // overrun
  // All four sources are already pending when they are enabled together, so the reads that follow
  // must show them strictly by rank, each cleared by its own register.
  out(kIer, 0x0F);
  EXPECT_EQ(in(kIir), 0x06) << "line status";
  in(kLsr);
  EXPECT_EQ(in(kIir), 0x04) << "received data";
  in(kRbr);
  EXPECT_EQ(in(kIir), 0x02) << "THR empty, cleared by this read";
  EXPECT_EQ(in(kIir), 0x00) << "modem status";
  in(kMsr);
  EXPECT_EQ(in(kIir), 0x01);
  // 0Dh leaves out only the THR-empty source, so the next write turns just that bit from clear to
  // set.
  out(kIer, 0x0D);
  out(kIer, 0x0F);
  EXPECT_EQ(in(kIir), 0x02) << "enabling the source with THR empty raises it again";
  out(kThr, '3');
  out(kIer, 0x00);
  EXPECT_EQ(in(kIir), 0x01) << "disabled sources are not shown";
}

TEST_F(UartTest, LoopbackKeepsEverythingOffTheLine) {
  start();
  out(kMcr, 0x10);  // DTR and RTS off, in loopback
  line->peerSends("p");
  EXPECT_TRUE(line->dtr()) << "the line keeps its modem control lines";
  EXPECT_EQ(line->hangUps(), 0);
  EXPECT_EQ(in(kMsr)&msr::kLines, 0x00);
  out(kThr, 'L');
  EXPECT_EQ(in(kLsr)&0x61, 0x61);
  EXPECT_EQ(in(kRbr), 'L');
  EXPECT_EQ(line->sent(), "");
  EXPECT_EQ(line->unread(), 1u);
  struct Case {
    uint8_t mcr, msr;
  };
  // In loopback the outputs return as inputs: DTR as DSR, RTS as CTS, OUT1 as RI and OUT2 as DCD.
  for (Case c : {Case{0x11, 0x20}, Case{0x12, 0x10}, Case{0x14, 0x40}, Case{0x18, 0x80}}) {
    out(kMcr, c.mcr);
    EXPECT_EQ(in(kMsr)&msr::kLines, c.msr) << "MCR " << int(c.mcr);
  }
  out(kMcr, 0x03);
  EXPECT_EQ(in(kRbr), 'p') << "the line is read again";
  EXPECT_EQ(in(kMsr)&msr::kLines, 0xB0);
}

TEST_F(UartTest, InputIsTakenOnlyWhileRtsIsUp) {
  start("uart=16450");
  out(kMcr, 0x01);
  line->peerSends("abc");
  EXPECT_EQ(in(kLsr)&lsr::kDr, 0);
  EXPECT_EQ(line->unread(), 3u);
  out(kMcr, 0x03);
  EXPECT_EQ(in(kLsr)&lsr::kDr, 1);
  EXPECT_EQ(line->unread(), 2u);
  EXPECT_EQ(in(kRbr), 'a');
  EXPECT_EQ(in(kRbr), 'b') << "the next byte came at the access's delivery point";
}

TEST_F(UartTest, TransmitWaitsWhileTheLineIsFull) {
  start("uart=16450");
  line->setOutputLimit(2);
  out(kThr, 'a');
  out(kThr, 'b');
  // The access for b served a, and this one serves b. The line is now at its limit of two with THR
  // empty.
  out(kIer, 0x02);
  EXPECT_EQ(in(kIir), 0x02);
  out(kThr, 'c');
  EXPECT_EQ(in(kLsr) & (lsr::kThre | lsr::kTemt), 0x00) << "c waits in THR";
  EXPECT_EQ(in(kIir), 0x01);
  // Taking the bytes makes room, and the LSR read that follows serves the line first, so c has
  // gone by the time the status is formed.
  EXPECT_EQ(line->takeSent(), "ab");
  EXPECT_EQ(in(kLsr) & (lsr::kThre | lsr::kTemt), 0x60);
  EXPECT_EQ(line->sent(), "c");
  EXPECT_EQ(in(kIir), 0x02) << "THR empty again";
}

TEST_F(UartTest, TransmitFifoHoldsSixteenBytes) {
  start();
  out(kFcr, 0x07);
  line->setOutputLimit(0);
  // Seventeen bytes go to a line that takes none, so the FIFO fills with sixteen and the G has no
  // place.
  for (char ch : std::string("0123456789ABCDEFG")) out(kThr, static_cast<uint8_t>(ch));
  EXPECT_EQ(in(kLsr) & (lsr::kThre | lsr::kTemt), 0x00);
  line->setOutputLimit(100);
  EXPECT_EQ(in(kLsr) & (lsr::kThre | lsr::kTemt), 0x60);
  EXPECT_EQ(line->sent(), "0123456789ABCDEF") << "the seventeenth byte was lost";
  line->setOutputLimit(0);
  out(kThr, 'x');
  // The line still takes nothing, so the transmitter can show empty only because x was dropped.
  out(kFcr, 0x05);  // clears the transmit FIFO
  EXPECT_EQ(in(kLsr) & (lsr::kThre | lsr::kTemt), 0x60);
}

// The top two bits of FCR choose the receive trigger: 0, 1, 2 and 3 stand for 1, 4, 8 and 14
// bytes.
struct TriggerCase {
  uint8_t fcr;
  std::size_t level;
};

class UartTriggerTest : public UartTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(UartTriggerTest, ReceivedDataWaitsForTheTriggerLevel) {
  start();
  out(kFcr, GetParam().fcr);
  out(kIer, 0x01);
  // One byte short of the level must raise nothing; at level 1 this sends an empty string.
  line->peerSends(std::string(GetParam().level - 1, 'r'));
  EXPECT_EQ(in(kIir), 0xC1);
  line->peerSends("r");
  EXPECT_EQ(in(kIir), 0xC4);
}

INSTANTIATE_TEST_SUITE_P(Levels, UartTriggerTest,
                         ::testing::Values(TriggerCase{0x01, 1}, TriggerCase{0x41, 4}, TriggerCase{0x81, 8},
                                           TriggerCase{0xC1, 14}));

TEST_F(UartTest, FifoTimeOutWhenNothingMoreArrives) {
  start();
  // Trigger level 8, so the five bytes of "hello" can be announced only by the time-out, which IIR
  // shows as CCh.
  out(kFcr, 0x81);
  out(kIer, 0x01);
  line->peerSends("hello");
  EXPECT_EQ(in(kIir), 0xC1) << "the bytes just came";
  EXPECT_EQ(in(kIir), 0xCC) << "no more came since";
  std::string got;
  while (in(kLsr)&lsr::kDr) got += static_cast<char>(in(kRbr));
  EXPECT_EQ(got, "hello");
  EXPECT_EQ(in(kIir), 0xC1);
  line->peerSends(std::string(20, 'z'));
  EXPECT_EQ(in(kIir), 0xC4);
  EXPECT_EQ(line->unread(), 4u) << "sixteen bytes fit";
  // Drops the sixteen bytes held. The four left on the line then fit, but stay below the trigger
  // of 8.
  out(kFcr, 0x83);  // clears the receive FIFO
  EXPECT_EQ(in(kIir), 0xC1) << "the rest came in at this read";
  EXPECT_EQ(line->unread(), 0u);
}

// An interrupt service in the manner of a serial driver: serves every
// source, then ends the interrupt and rewrites IER for a fresh edge.
std::string received;
std::string toSend;

// Runs until IIR shows nothing pending. The controller reacts to edges, so returning with a source
// unserved could leave the request line high and bring no further interrupt.
void serialService(pc::Registers&) {
  for (uint8_t id = pc::inb(kBase + kIir); !(id & iir::kNoInterrupt); id = pc::inb(kBase + kIir)) {
    switch (id & iir::kIdBits) {
      case iir::kRda:
        while (pc::inb(kBase + kLsr) & lsr::kDr) received += static_cast<char>(pc::inb(kBase + kRbr));
        break;
      case iir::kThre:
        if (toSend.empty()) {
          // With nothing left to send, the THR-empty source is switched off; the test switches it
          // on again when there is more.
          pc::outb(kBase + kIer, 0x0D);
        } else {
          pc::outb(kBase + kThr, static_cast<uint8_t>(toSend[0]));
          toSend.erase(0, 1);
        }
        break;
      case iir::kRls: pc::inb(kBase + kLsr); break;
      default: pc::inb(kBase + kMsr); break;
    }
  }
  pc::outb(0x20, 0x20);
  uint8_t ier = pc::inb(kBase + kIer);
  // Zero in IER lowers the request line. Restoring the old value raises it again if a source came
  // up since the last IIR read, which gives the controller a new edge.
  pc::outb(kBase + kIer, 0);
  pc::outb(kBase + kIer, ier);
}

class UartServiceTest : public UartTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { startWithService(false); }

  void startWithService(bool hostClock) {
    received.clear();
    toSend.clear();
    start(GetParam(), hostClock);
    out(kFcr, 0xC1);
    // The vector is set before IRQ 4 is unmasked, so the first interrupt already finds this
    // service.
    pc::cpu().setVector(0x0C, serialService);
    out(kIer, 0x0D);
    // DTR, RTS and OUT2. Without RTS the chip takes no input, and without OUT2 its requests do not
    // reach the controller.
    out(kMcr, 0x0B);
    pc::outb(0x21, pc::inb(0x21) & ~0x10);
  }
};

TEST_P(UartServiceTest, InterruptsCarryInputAndOutput) {
  std::string text = "The quick brown fox jumps over the lazy dog";
  line->peerSends(text);
  // Bytes short of the trigger come only with the time-out, so several idle calls may be needed.
  // The limit of 100 makes a stalled service fail the test instead of hanging it.
  for (int i = 0; i < 100 && received.size() < text.size(); ++i) pc::idle();
  EXPECT_EQ(received, text);

  line->setOutputLimit(10);
  // Holds the service off until both the text and the source are in place; the restore then starts
  // the sending.
  bool flag = pc::disableInterrupts();
  toSend = text;
  out(kIer, 0x0F);
  pc::restoreInterrupts(flag);
  EXPECT_EQ(line->sent().size(), 10u) << "held while the line is full";
  std::string sent = line->takeSent();
  line->setOutputLimit(1000);
  pc::idle();
  // The two parts joined must equal the text, which shows that no byte was lost or repeated where
  // the full line held up the sending.
  EXPECT_EQ(sent + line->sent(), text);
  EXPECT_EQ(in(kIer), 0x0D) << "the service stopped the THR-empty source";
}

TEST_P(UartServiceTest, NoInterruptReachesTheControllerWithoutOut2) {
  out(kMcr, 0x03);
  line->peerSends("x");
  pc::idle();
  EXPECT_EQ(received, "");
  // The mask makes both chips read alike: 04h for received data on the 16450 and CCh for the
  // time-out on the 16550A both leave 04h.
  EXPECT_EQ(in(kIir)&0x07, 0x04) << "pending in the chip";
  out(kMcr, 0x0B);
  EXPECT_EQ(received, "x");
}

TEST_P(UartServiceTest, TransmitterRequestHeldByCliReachesTheControllers) {
  // Replaces the virtual-clock machine from SetUp with one on the host clock, where the line is
  // served only when a poll is due.
  startWithService(true);
  bool flag = pc::disableInterrupts();
  out(kIer, 0x0F);
  EXPECT_EQ(in(kIir) & 0x07, 0x02) << "the IIR read takes the THR-empty source";
  out(kThr, 'z');  // THR empties again at the next delivery point
  pc::deliver();
  // Selects the request register for the next read of port 20h; bit 4 there is IRQ 4.
  pc::outb(0x20, 0x0A);
  EXPECT_EQ(pc::inb(0x20) & 0x10, 0x10) << "IRQ 4 requested while interrupts are held";
  // The z has already left the chip, so the service started by the restore adds only o and k.
  toSend = "ok";
  pc::restoreInterrupts(flag);
  EXPECT_EQ(line->sent(), "zok") << "the service ran at once";
}

INSTANTIATE_TEST_SUITE_P(Types, UartServiceTest, ::testing::Values("uart=16450", "uart=16550a"));

}  // namespace
