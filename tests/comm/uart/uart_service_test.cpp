/*
 * Runs the serial device layer against an emulated UART and checks both ends: the port record with
 * its rings, and what the peer on the line sends or sees. A test opens COM1 through the fixture,
 * feeds bytes from the peer or puts characters into the output ring, then pumps the emulated
 * machine so that interrupts move the data. Results of layer calls come back through one shared
 * status, so getCommStatus must be read before the next layer call. Line changes such as CTS also
 * need pumping before the service reacts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "comm/uart/uart_chip.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"
#include "uart_machine.h"

namespace {

using comm::PortRecord;
namespace status = comm::status;

constexpr uint16_t kCom1 = 0x3F8;
using namespace pc::uart_reg;
// The ASCII control characters DC1 and DC3, which the layer uses for software flow control until
// setFlowChars picks others.
constexpr char kXon = 17, kXoff = 19;

comm::DeviceLayer& layer() { return comm::deviceLayer(); }

// The letters repeat after 26, so a character's position can be worked out: text(16) ends in 'a' +
// 15 = 'p'.
std::string text(std::size_t count, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += static_cast<char>(first + i % 26);
  return s;
}

// An empty ring yields 255, which could also be a data byte; getCommStatus right after the call
// tells the two apart.
uint8_t take(PortRecord* port) {
  uint8_t ch = 0;
  layer().getChar(port, ch);
  return ch;
}

// The status is not checked between characters, so the caller must know that s fits in the free
// part of the output ring.
void put(PortRecord* port, const std::string& s) {
  for (char ch : s) layer().putChar(port, static_cast<uint8_t>(ch));
}

// Counts the port's interrupts on its way to the layer's entry.
pc::InterruptHandler layerEntry = nullptr;
int interruptsTaken = 0;
// Must pass the interrupt on to the saved entry; otherwise the chip would go unserved and no bytes
// would reach the ring.
void countingEntry(pc::Registers& regs) {
  ++interruptsTaken;
  layerEntry(regs);
}
// Call this after the port is open, because it saves whatever handler the vector holds at that
// moment. A second call on the same vector would save countingEntry itself, which would then call
// itself without end.
void countInterrupts(uint8_t vector) {
  layerEntry = pc::cpu().vector(vector);
  interruptsTaken = 0;
  pc::cpu().setVector(vector, countingEntry);
}

class UartServiceTest : public support::UartMachineTest {
 protected:
  // COM1 with the given chip, open with rings of ringSize.
  PortRecord* openCom1(uint16_t ringSize = 5000, const std::string& chip = "uart=16550a") {
    // The chip has to be in the machine before it starts, and the layer can open port 0 only after
    // that.
    attach(0, chip);
    start();
    return open(0, ringSize);
  }
  // Waits on what the ring holds now, not on the total received, so characters already taken do
  // not count. False means the count was not reached while pumping.
  bool arrived(PortRecord* port, uint16_t count) {
    return support::pumpUntil([&] { return port->inCount >= count; });
  }
  // Counts everything sent since the record was last emptied by takeSent: after ten characters,
  // waiting for seven more means sent(17).
  bool sent(std::size_t count) {
    return support::pumpUntil([&] { return line().sent().size() >= count; });
  }
};

// --- Interrupts ------------------------------------------------------------

TEST_F(UartServiceTest, ReceivedBytesArriveOnlyThroughTheInterrupt) {
  PortRecord* port = openCom1();
  ASSERT_NE(port, nullptr);
  // Reads the interrupt controller's mask first so that only bit 4 changes and the other IRQs keep
  // their setting.
  pc::outb(0x21, pc::inb(0x21) | 0x10);  // IRQ 4 masked
  line().peerSends("abc");
  support::pump(100);
  EXPECT_EQ(port->inCount, 0);
  EXPECT_EQ(line().unread(), 2u) << "the chip holds one byte and takes no more";

  pc::outb(0x21, pc::inb(0x21) & ~0x10);
  ASSERT_TRUE(arrived(port, 3));
  EXPECT_EQ(take(port), 'a');
  EXPECT_EQ(take(port), 'b');
  EXPECT_EQ(take(port), 'c');

  // With the CPU's interrupts disabled nothing is served either.
  bool flag = pc::disableInterrupts();
  line().peerSends("d");
  support::pump(100);
  EXPECT_EQ(port->inCount, 0);
  pc::restoreInterrupts(flag);
  // No pumping in between: the chip already holds 'd' with its request pending, so restoring the
  // flag alone must let the service run.
  EXPECT_EQ(port->inCount, 1) << "taken as soon as the flag is set again";
  EXPECT_EQ(take(port), 'd');
}

TEST_F(UartServiceTest, OutputRingIsSentUnderInterruptsAndTheTransmitterGoesIdle) {
  PortRecord* port = openCom1(20);
  ASSERT_NE(port, nullptr);
  put(port, "hello, world");
  EXPECT_EQ(comm::getCommStatus(), 0);
  ASSERT_TRUE(sent(12));
  EXPECT_EQ(line().sent(), "hello, world");
  // The last character can be on the line before the service has handled the interrupt that finds
  // the ring empty, so pump once more before checking the idle state.
  support::pump();
  EXPECT_EQ(port->outCount, 0);
  EXPECT_TRUE(port->txIdle);
  EXPECT_FALSE(port->txInterruptArmed);
  // 13 is 1 + 4 + 8: receive, line status and modem status interrupts stay enabled, while the
  // transmitter interrupt, bit value 2, is off again.
  EXPECT_EQ(pc::inb(kCom1 + kIer), 13);
}

TEST_F(UartServiceTest, FifoIsDrainedInOneInterrupt) {
  PortRecord* port = openCom1();
  ASSERT_NE(port, nullptr);
  comm::setFifo(kCom1, true, 14);
  // Vector 0x0C is IRQ 4, as the first controller's IRQs start at vector 8. Counting starts before
  // the peer sends, so no receive interrupt is missed.
  countInterrupts(0x0C);
  line().peerSends(text(16));
  ASSERT_TRUE(arrived(port, 16));
  EXPECT_EQ(interruptsTaken, 1);
  uint8_t last = 0;
  layer().peekChar(port, last, 16);
  EXPECT_EQ(last, 'p');
}

// --- Reading ---------------------------------------------------------------

TEST_F(UartServiceTest, GetCharAndPeekCharOnAnEmptyRing) {
  PortRecord* port = openCom1(10);
  ASSERT_NE(port, nullptr);
  uint8_t ch = 0;
  layer().getChar(port, ch);
  EXPECT_EQ(ch, 255);
  EXPECT_EQ(comm::getCommStatus(), status::kNothingWaiting);
  EXPECT_FALSE(layer().charReady(port));

  line().peerSends("xyz");
  ASSERT_TRUE(arrived(port, 3));
  EXPECT_TRUE(layer().charReady(port));
  // Peek positions start at 1: with three characters stored, 3 is the newest and 4 is already past
  // the end.
  layer().peekChar(port, ch, 3);
  EXPECT_EQ(ch, 'z');
  layer().peekChar(port, ch, 4);
  EXPECT_EQ(ch, 255);
  EXPECT_EQ(comm::getCommStatus(), status::kNothingWaiting);
  EXPECT_EQ(port->inCount, 3) << "peeking takes nothing";
}

TEST_F(UartServiceTest, RingPositionsWrapAtTheEnd) {
  PortRecord* port = openCom1(10);
  ASSERT_NE(port, nullptr);
  line().peerSends("01234567");
  ASSERT_TRUE(arrived(port, 8));
  for (int i = 0; i < 8; ++i) take(port);
  line().peerSends("abcdef");  // positions 8, 9, 0, 1, 2, 3
  ASSERT_TRUE(arrived(port, 6));
  uint8_t ch = 0;
  // The oldest character is at index 8 of the ten, so the third is at (8 + 2) % 10 = 0, the first
  // one beyond the wrap.
  layer().peekChar(port, ch, 3);
  EXPECT_EQ(ch, 'c');
  layer().peekChar(port, ch, 6);
  EXPECT_EQ(ch, 'f');
  std::string got;
  while (layer().charReady(port)) got += static_cast<char>(take(port));
  EXPECT_EQ(got, "abcdef");

  // Ten characters take the output positions once round the ring. Waiting until all are sent frees
  // the room for the next seven.
  put(port, "0123456789");
  ASSERT_TRUE(sent(10));
  put(port, "wrapped");
  ASSERT_TRUE(sent(17));
  EXPECT_EQ(line().sent(), "0123456789wrapped");
}

TEST_F(UartServiceTest, AFullInputRingDropsAndTheNextReadReportsIt) {
  PortRecord* port = openCom1();
  ASSERT_NE(port, nullptr);
  line().peerSends(text(5000) + "!");
  ASSERT_TRUE(support::pumpUntil([&] { return port->inOverflows == 1; }));
  EXPECT_EQ(port->inCount, 5000);
  // The character that found no room was still read from the chip, so the line is not left stuck
  // behind a full ring.
  EXPECT_EQ(line().unread(), 0u);

  EXPECT_EQ(take(port), 'a') << "the oldest character still comes";
  EXPECT_EQ(comm::getCommStatus(), status::kRingOverflow + status::kReported);
  EXPECT_EQ(port->inOverflows, 0);
  EXPECT_EQ(take(port), 'b');
  EXPECT_EQ(comm::getCommStatus(), 0);

  // Two characters were taken, leaving 4998; 'y' and 'z' fill the ring again and '!' is dropped.
  line().peerSends("yz!");
  ASSERT_TRUE(support::pumpUntil([&] { return port->inOverflows == 1 && line().unread() == 0; }));
  EXPECT_EQ(port->inCount, 5000);
  // With this flag set the status comes back without the kReported part.
  port->stripErrorClass = true;
  take(port);
  EXPECT_EQ(comm::getCommStatus(), status::kRingOverflow);
}

TEST_F(UartServiceTest, OverrunSeenByTheChipIsReported) {
  PortRecord* port = openCom1(100, "uart=16450");
  ASSERT_NE(port, nullptr);
  // In loopback two characters written before either is read overrun the
  // receiver; the second overwrites the first.
  bool flag = pc::disableInterrupts();
  // Loopback is added to the shadow value and removed by writing the shadow back, so the chip's
  // modem control again matches what the layer believes it set. Interrupts are off meanwhile, or
  // the service could read 'x' before 'y' overwrites it.
  pc::outb(kCom1 + kMcr, port->modemControlShadow | mcr::kLoop);
  pc::outb(kCom1, 'x');
  pc::outb(kCom1, 'y');
  pc::outb(kCom1 + kMcr, port->modemControlShadow);
  pc::restoreInterrupts(flag);
  ASSERT_TRUE(arrived(port, 1));
  // Bit 0x02 is the overrun error. It stays in the shadow until a read reports it, which then
  // clears the error bits.
  EXPECT_EQ(port->lineStatusShadow & 0x02, 0x02);
  EXPECT_EQ(take(port), 'y');
  EXPECT_EQ(comm::getCommStatus(), status::kOverrun + status::kReported);
  EXPECT_EQ(port->lineStatusShadow & 0x0E, 0);
}

struct ErrorCase {
  uint8_t lineStatusBits;
  uint16_t reported;
};

class LineErrorTest : public UartServiceTest, public ::testing::WithParamInterface<ErrorCase> {};

// The chip model shows no parity or framing errors of its own, so the
// errors are put into the accumulated line status as the service would.
TEST_P(LineErrorTest, FirstErrorIsReportedAndAllAreCleared) {
  PortRecord* port = openCom1(100);
  ASSERT_NE(port, nullptr);
  line().peerSends("ab");
  ASSERT_TRUE(arrived(port, 2));
  port->lineStatusShadow |= GetParam().lineStatusBits;
  // A lost-input count is pending together with the line error, to show which goes first: the line
  // error on this read, the overflow on the next.
  port->inOverflows = 1;
  EXPECT_EQ(take(port), 'a');
  EXPECT_EQ(comm::getCommStatus(), GetParam().reported);
  EXPECT_EQ(port->lineStatusShadow & 0x0E, 0);
  EXPECT_EQ(port->inOverflows, 1) << "lost input waits for the next read";
  EXPECT_EQ(take(port), 'b');
  EXPECT_EQ(comm::getCommStatus(), 12921);
}

// The lowest set bit decides the code: 0x02 gives 12901, 0x04 gives 12902 and 0x08 gives 12903. So
// 0x0A, which is 0x02 with 0x08, reports 12901.
INSTANTIATE_TEST_SUITE_P(Errors, LineErrorTest,
                         ::testing::Values(ErrorCase{0x0E, 12901}, ErrorCase{0x0C, 12902},
                                           ErrorCase{0x08, 12903}, ErrorCase{0x0A, 12901}));

// --- Writing ---------------------------------------------------------------

TEST_F(UartServiceTest, PutCharRefusesWhenTheOutputRingIsFull) {
  PortRecord* port = openCom1(10);
  ASSERT_NE(port, nullptr);
  // Low CTS keeps the characters in the ring; without it the transmitter would drain the ring
  // while the test is filling it.
  layer().setHardwareFlow(port, true, 0, 0, 0x08);  // CTS watched
  line().setCts(false);
  support::pump();
  put(port, "0123456789");
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_FALSE(layer().transmitReady(port));
  layer().putChar(port, 'X');
  EXPECT_EQ(comm::getCommStatus(), status::kRingOverflow + status::kReported);
  EXPECT_EQ(port->outCount, 10);

  uint16_t inFree, outFree, inUsed, outUsed;
  layer().bufferStatus(port, inFree, outFree, inUsed, outUsed);
  EXPECT_EQ(inFree, 10);
  EXPECT_EQ(outFree, 0);
  EXPECT_EQ(inUsed, 0);
  EXPECT_EQ(outUsed, 10);

  layer().flushBuffers(port, false, true);
  EXPECT_EQ(port->outCount, 0);
  EXPECT_TRUE(layer().transmitReady(port));
  line().setCts(true);
  support::pump();
  EXPECT_EQ(line().sent(), "");
  // Flushing must leave the transmitter able to start again, so new output has to go out after the
  // old was thrown away.
  put(port, "ok");
  ASSERT_TRUE(sent(2));
  EXPECT_EQ(line().sent(), "ok");
}

// --- Hardware flow control -------------------------------------------------

TEST_F(UartServiceTest, RtsDropsAtTheStopCountAndReturnsBelowTheResumeCount) {
  PortRecord* port = openCom1(5000);
  ASSERT_NE(port, nullptr);
  layer().setHardwareFlow(port, true, 4000, 500, 0x0A);
  // The state reads 0 for off, 1 for on and flowing, 2 when the peer holds our output and 3 when
  // we hold the peer.
  EXPECT_EQ(layer().hardwareFlowState(port), 1);
  line().peerSends(text(4000));
  ASSERT_TRUE(arrived(port, 4000));
  support::pump();
  EXPECT_TRUE(line().rts()) << "4000 stored, the count was 3999 before the last";

  line().peerSends("!" + text(10));
  ASSERT_TRUE(arrived(port, 4001));
  EXPECT_FALSE(line().rts());
  EXPECT_TRUE(port->flowLinesHeld);
  EXPECT_EQ(layer().hardwareFlowState(port), 3);
  // A character already on its way when RTS fell may still come in; then
  // the peer is held back.
  support::pump();
  uint16_t held = port->inCount;
  std::size_t unread = line().unread();
  EXPECT_LE(held, 4002);
  support::pump(100);
  EXPECT_EQ(port->inCount, held);
  EXPECT_EQ(line().unread(), unread);
  EXPECT_GT(unread, 0u);

  while (port->inCount > 500) take(port);
  EXPECT_FALSE(line().rts());
  // The resume count itself is not enough: at 500 RTS stays low, and the read that leaves 499
  // raises it.
  take(port);
  EXPECT_EQ(port->inCount, 499);
  EXPECT_TRUE(line().rts());
  EXPECT_FALSE(port->flowLinesHeld);
  // Everything the peer still had waiting must arrive on top of the 499, so nothing was lost
  // during the hold.
  ASSERT_TRUE(arrived(port, static_cast<uint16_t>(499 + unread)));
  EXPECT_EQ(line().unread(), 0u);
}

TEST_F(UartServiceTest, FlushingTheInputRaisesHeldLines) {
  PortRecord* port = openCom1(100);
  ASSERT_NE(port, nullptr);
  // Option bits 0x01 and 0x02 select DTR and RTS, so both lines fall when the 21st character finds
  // 20 stored.
  layer().setHardwareFlow(port, true, 20, 10, 0x03);
  line().peerSends(text(21));
  ASSERT_TRUE(arrived(port, 21));
  EXPECT_FALSE(line().rts());
  EXPECT_FALSE(line().dtr());
  layer().flushBuffers(port, true, false);
  EXPECT_EQ(port->inCount, 0);
  EXPECT_FALSE(layer().charReady(port));
  EXPECT_TRUE(line().rts());
  EXPECT_TRUE(line().dtr());
  EXPECT_FALSE(port->flowLinesHeld);
  line().peerSends("z");
  ASSERT_TRUE(arrived(port, 1));
  EXPECT_EQ(take(port), 'z');
}

TEST_F(UartServiceTest, LowCtsHoldsOutputUntilItRises) {
  PortRecord* port = openCom1();
  ASSERT_NE(port, nullptr);
  layer().setHardwareFlow(port, true, 4000, 500, 0x0A);
  line().setCts(false);
  support::pump();
  layer().putChar(port, 'a');
  EXPECT_EQ(comm::getCommStatus(), 0);
  support::pump(50);
  EXPECT_EQ(line().sent(), "");
  EXPECT_EQ(port->outCount, 1);
  // 1 marks a hold by a modem line; a hold by a received XOFF shows as 2.
  EXPECT_EQ(port->txBlocked, 1);
  EXPECT_EQ(layer().hardwareFlowState(port), 2);

  line().setCts(true);
  ASSERT_TRUE(sent(1));
  EXPECT_EQ(line().sent(), "a");
  EXPECT_EQ(port->outCount, 0);
  EXPECT_EQ(layer().hardwareFlowState(port), 1);
}

TEST_F(UartServiceTest, InvertedGoLevelsHoldOnTheHighLine) {
  PortRecord* port = openCom1();
  ASSERT_NE(port, nullptr);
  layer().setHardwareFlow(port, true, 0, 0, 0x04 | 0x40);  // DSR watched, go level low
  // DSR is high from the start, so with the inverted level output is held before the line has
  // changed at all.
  support::pump();
  layer().putChar(port, 'a');
  support::pump(50);
  EXPECT_EQ(line().sent(), "");
  line().setDsr(false);
  ASSERT_TRUE(sent(1));
  EXPECT_EQ(line().sent(), "a");
}

struct FlowCase {
  uint16_t options;
  // The watch and expect values are modem status bits, 0x10 for CTS and 0x20 for DSR; the flow
  // lines are modem control bits, 0x01 for DTR and 0x02 for RTS. flowLinesNormal is their level
  // while data may flow.
  uint8_t msrWatch, msrExpect, flowLines, flowLinesNormal;
};

class HardwareFlowOptionsTest : public UartServiceTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(HardwareFlowOptionsTest, SetsWatchedAndCarryingLines) {
  PortRecord* port = openCom1(100);
  ASSERT_NE(port, nullptr);
  const FlowCase& c = GetParam();
  layer().setHardwareFlow(port, true, 50, 20, c.options);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(port->msrWatch, c.msrWatch);
  EXPECT_EQ(port->msrExpect, c.msrExpect);
  EXPECT_EQ(port->flowLines, c.flowLines);
  EXPECT_EQ(port->flowLinesNormal, c.flowLinesNormal);
  EXPECT_EQ(port->hwStopAt, 50);
  EXPECT_EQ(port->hwResumeAt, 20);
}

// The low four option bits select DTR, RTS, DSR and CTS; the high four invert them in the same
// order. In 0x63, DTR and RTS are selected and 0x20 inverts RTS, so the normal level is 0x01; 0x40
// has no effect because DSR is not watched.
INSTANTIATE_TEST_SUITE_P(Options, HardwareFlowOptionsTest,
                         ::testing::Values(FlowCase{0x0A, 0x10, 0x10, 0x02, 0x02},
                                           FlowCase{0x05, 0x20, 0x20, 0x01, 0x01},
                                           FlowCase{0xFF, 0x30, 0x00, 0x03, 0x00},
                                           FlowCase{0x9A, 0x10, 0x00, 0x02, 0x02},
                                           FlowCase{0x63, 0x00, 0x00, 0x03, 0x01}));

TEST_F(UartServiceTest, SetHardwareFlowChecksItsArguments) {
  PortRecord* port = openCom1(100);
  ASSERT_NE(port, nullptr);
  layer().setHardwareFlow(port, true, 50, 20, 0);
  EXPECT_EQ(comm::getCommStatus(), status::kInvalidArgument);
  // For this ring of 100: both counts under the minimum of 10, stop above the ring size, resume
  // above stop, and resume under 10. The pair 100 and 10, accepted below, sits exactly on the
  // limits.
  struct {
    uint16_t stopAt, resumeAt;
  } bad[] = {{9, 9}, {101, 20}, {50, 51}, {50, 9}};
  for (auto [stopAt, resumeAt] : bad) {
    layer().setHardwareFlow(port, true, stopAt, resumeAt, 0x02);
    EXPECT_EQ(comm::getCommStatus(), status::kFlowThresholds) << stopAt << " " << resumeAt;
    EXPECT_EQ(port->flowLines, 0);
  }
  layer().setHardwareFlow(port, true, 100, 10, 0x02);
  EXPECT_EQ(comm::getCommStatus(), 0);
  layer().setHardwareFlow(port, true, 0, 0, 0x08);  // no receive side: thresholds unchecked
  EXPECT_EQ(comm::getCommStatus(), 0);
  layer().setHardwareFlow(port, false, 0, 0, 0);
  EXPECT_EQ(layer().hardwareFlowState(port), 0);
}

// --- Software flow control -------------------------------------------------

TEST_F(UartServiceTest, XoffFromThePeerStopsSendingAndXonRestartsIt) {
  PortRecord* port = openCom1();
  ASSERT_NE(port, nullptr);
  // Option 0x02 makes our sending obey the peer's XOFF; 0x01 is the receive side, which sends XOFF
  // and XON itself.
  layer().setSoftwareFlow(port, true, 0, 0, 0x02);
  EXPECT_EQ(layer().softwareFlowState(port), 1);
  line().peerSends(std::string(1, kXoff));
  support::pump();
  EXPECT_EQ(layer().softwareFlowState(port), 2);
  put(port, "held");
  support::pump(50);
  EXPECT_EQ(line().sent(), "");
  EXPECT_EQ(port->txBlocked, 2);
  EXPECT_EQ(port->inCount, 0) << "XOFF is not stored";

  line().peerSends(std::string(1, kXon));
  ASSERT_TRUE(sent(4));
  EXPECT_EQ(line().sent(), "held");
  EXPECT_EQ(port->inCount, 0) << "XON is not stored";
  EXPECT_EQ(layer().softwareFlowState(port), 1);
}

TEST_F(UartServiceTest, WithoutTheTransmitSideFlowCharactersAreData) {
  PortRecord* port = openCom1();
  ASSERT_NE(port, nullptr);
  // Software flow was not switched on, so the XOFF must land in the ring and must not stop "go".
  line().peerSends(std::string(1, kXoff));
  ASSERT_TRUE(arrived(port, 1));
  put(port, "go");
  ASSERT_TRUE(sent(2));
  EXPECT_EQ(take(port), kXoff);
}

TEST_F(UartServiceTest, ReleasingAReceivedXoffRestartsSending) {
  PortRecord* port = openCom1();
  ASSERT_NE(port, nullptr);
  layer().setSoftwareFlow(port, true, 0, 0, 0x02);
  layer().setFlowChars(port, 'Q', 'S', false);
  line().peerSends("S");
  support::pump();
  put(port, "out");
  support::pump(50);
  EXPECT_EQ(line().sent(), "");
  // The release still takes effect although the new pair is refused, so "out" is sent while 'Q'
  // and 'S' stay in force.
  layer().setFlowChars(port, 'q', 'q', true);  // equal characters change nothing
  ASSERT_TRUE(sent(3));
  EXPECT_EQ(line().sent(), "out");
  EXPECT_EQ(port->xonChar, 'Q');
  EXPECT_EQ(port->xoffChar, 'S');
}

TEST_F(UartServiceTest, ReceiveSideSendsXoffAtTheStopCountAndXonBelowTheResumeCount) {
  PortRecord* port = openCom1(100);
  ASSERT_NE(port, nullptr);
  layer().setSoftwareFlow(port, true, 20, 10, 0x01);
  line().peerSends(text(20));
  ASSERT_TRUE(arrived(port, 20));
  support::pump();
  EXPECT_EQ(line().sent(), "");
  // The first of these finds 20 stored and triggers XOFF. The peer carries on with four more,
  // which are stored without another XOFF.
  line().peerSends(text(5));
  ASSERT_TRUE(arrived(port, 25));
  EXPECT_EQ(line().takeSent(), std::string(1, kXoff)) << "one XOFF, ahead of the data";
  EXPECT_EQ(layer().softwareFlowState(port), 3);

  while (port->inCount > 10) take(port);
  EXPECT_EQ(line().sent(), "");
  take(port);
  // Reading down to 9 queues the XON; delivering is enough to bring it onto the line.
  pc::deliver();
  EXPECT_EQ(line().takeSent(), std::string(1, kXon));
  EXPECT_EQ(layer().softwareFlowState(port), 1);
}

TEST_F(UartServiceTest, FlushingTheInputQueuesXon) {
  PortRecord* port = openCom1(100);
  ASSERT_NE(port, nullptr);
  layer().setSoftwareFlow(port, true, 20, 10, 0x03);
  line().peerSends(text(21));
  ASSERT_TRUE(arrived(port, 21));
  // Taking the XOFF out of the record lets sent(1) below wait for the XON alone.
  EXPECT_EQ(line().takeSent(), std::string(1, kXoff));
  layer().flushBuffers(port, true, false);
  ASSERT_TRUE(sent(1));
  EXPECT_EQ(line().sent(), std::string(1, kXon));
  EXPECT_EQ(layer().softwareFlowState(port), 1);
}

TEST_F(UartServiceTest, SetSoftwareFlowChecksThresholdsOfTheReceiveSide) {
  PortRecord* port = openCom1(100);
  ASSERT_NE(port, nullptr);
  layer().setSoftwareFlow(port, true, 101, 10, 0x01);
  EXPECT_EQ(comm::getCommStatus(), status::kFlowThresholds);
  EXPECT_EQ(layer().softwareFlowState(port), 0);
  // Zero thresholds pass here because only the receive side uses them.
  layer().setSoftwareFlow(port, true, 0, 0, 0x02);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(layer().softwareFlowState(port), 1);
  layer().setSoftwareFlow(port, false, 0, 0, 0);
  EXPECT_EQ(layer().softwareFlowState(port), 0);
}

}  // namespace
