/*
 * Drives the UART layer through the device-layer table against simulated chips, checking both what
 * the layer reports and what the chip and interrupt controller registers then hold. A test
 * attaches a chip, starts the machine and opens a port; line() is the peer's end of the
 * connection. Bytes from the peer reach the port's input ring by interrupt, so tests pump the
 * machine until they arrive and then read them through the layer. Several tests write the
 * registers directly to set up or spoil a state. The last test runs a whole program to follow the
 * exit procedures.
 */
#include "comm/uart/uart_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "comm/uart/port_resources.h"
#include "comm/uart/uart_chip.h"
#include "pc/bios/data_area.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"
#include "pc/runtime/runtime.h"
#include "uart_machine.h"

namespace {

using comm::PortRecord;
namespace option = comm::option;

constexpr uint16_t kCom1 = 0x3F8;
using namespace pc::uart_reg;

comm::DeviceLayer& layer() { return comm::deviceLayer(); }

// The divisor registers are reachable only while DLAB is set in the line control register, so it
// is set first, and the closing write sets the framing and clears DLAB again, as long as
// lineControl leaves bit 7 off. The rate is 115200 over the divisor: 48 gives 2400 baud.
void writeDivisor(uint16_t base, uint16_t divisor, uint8_t lineControl) {
  pc::outb(base + kLcr, lcr::kDlab);
  pc::outb(base + kDll, static_cast<uint8_t>(divisor));
  pc::outb(base + kDlm, static_cast<uint8_t>(divisor >> 8));
  pc::outb(base + kLcr, lineControl);
}

// Saves the line control register and puts it back afterwards, because with DLAB left on the layer
// would reach the divisor instead of the data and interrupt enable registers.
uint16_t readDivisor(uint16_t base) {
  uint8_t lineControl = pc::inb(base + kLcr);
  pc::outb(base + kLcr, lineControl | lcr::kDlab);
  uint16_t divisor = static_cast<uint16_t>(pc::inb(base + kDll) | pc::inb(base + kDlm) << 8);
  pc::outb(base + kLcr, lineControl);
  return divisor;
}

// A set bit in a controller's mask register means the IRQ is masked. IRQs 0 to 7 are bits of port
// 0x21 and 8 to 15 of port 0xA1, so IRQ 10 is bit 2 of 0xA1.
bool irqMasked(uint8_t irq) {
  return irq < 8 ? (pc::inb(0x21) & (1u << irq)) != 0 : (pc::inb(0xA1) & (1u << (irq - 8))) != 0;
}

// Characters the peer sent, read back through the layer once they are in
// the input ring.
std::string receive(PortRecord* port, std::size_t count) {
  // The outcome of the wait is not checked here: if too few characters come, the caller's
  // comparison fails on the short string.
  support::pumpUntil([&] { return port->inCount >= count; });
  std::string got;
  uint8_t ch;
  // Empties the ring instead of stopping at count, so surplus characters spoil the comparison as
  // well.
  while (layer().charReady(port)) {
    layer().getChar(port, ch);
    got += static_cast<char>(ch);
  }
  return got;
}

using UartLayerTest = support::UartMachineTest;

// --- Chip detection -------------------------------------------------------

struct ChipCase {
  const char* setting;
  uint8_t type;
};

class UartTypeTest : public support::UartMachineTest, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(UartTypeTest, DetectsTheChipAndRunsItsPort) {
  attach(0, GetParam().setting);
  start();
  // Both values of the second argument must give the same type for these chips.
  EXPECT_EQ(comm::detectUartType(kCom1, true), GetParam().type);
  EXPECT_EQ(comm::detectUartType(kCom1, false), GetParam().type);
  // The probe leaves the FIFO as it found it: off.
  EXPECT_FALSE(comm::fifoEnabled(kCom1));

  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  // Of the four chips, the 8250B alone is to set this flag in the record.
  EXPECT_EQ(port->plain8250, GetParam().type == comm::uart::k8250B);
  line().peerSends("ping");
  EXPECT_EQ(receive(port, 4), "ping");
  for (char ch : std::string("pong")) layer().putChar(port, static_cast<uint8_t>(ch));
  support::pumpUntil([&] { return line().sent().size() == 4; });
  EXPECT_EQ(line().sent(), "pong");
}

INSTANTIATE_TEST_SUITE_P(Chips, UartTypeTest,
                         ::testing::Values(ChipCase{"uart=8250", comm::uart::k8250B},
                                           ChipCase{"uart=16450", comm::uart::k16450},
                                           ChipCase{"uart=16550", comm::uart::k16550},
                                           ChipCase{"uart=16550a", comm::uart::k16550A}));

TEST_F(UartLayerTest, NothingAtAnAddressIsNoUart) {
  start();
  EXPECT_EQ(comm::detectUartType(kCom1, true), comm::uart::kNone);
  // Starts empty and has to stay so: a refused opening hands back no record.
  PortRecord* port = nullptr;
  EXPECT_FALSE(layer().openPort(port, 0, 100, 100));
  EXPECT_EQ(comm::getCommStatus(), comm::status::kNoUart);
  EXPECT_EQ(port, nullptr);
}

TEST_F(UartLayerTest, SetFifoSwitchesTheFifoOfA16550A) {
  attach(0, "uart=16550a");
  start();
  comm::setFifo(kCom1, true, 8);
  EXPECT_TRUE(comm::fifoEnabled(kCom1));
  EXPECT_EQ(comm::detectUartType(kCom1, true), comm::uart::k16550A);
  EXPECT_TRUE(comm::fifoEnabled(kCom1)) << "detection leaves an enabled FIFO on";
  comm::setFifo(kCom1, false, 0);
  EXPECT_FALSE(comm::fifoEnabled(kCom1));
}

// --- Line settings ----------------------------------------------------------

struct LineCase {
  uint16_t divisor;
  uint8_t lineControl;
  int32_t baud;
  uint8_t parity, dataBits, stopBits;
};

class GetLineTest : public support::UartMachineTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(GetLineTest, ReadsTheSettingsFromTheChip) {
  attach(0);
  start();
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  const LineCase& c = GetParam();
  // Written to the chip after opening, so the record still holds the old settings and the values
  // read below must come from the registers.
  writeDivisor(kCom1, c.divisor, c.lineControl);
  int32_t baud = 0;
  // Parity starts at 9, a value no case expects, because 0 is a valid answer and would hide an
  // output left unwritten.
  uint8_t parity = 9, dataBits = 0, stopBits = 0;
  layer().getLine(port, baud, parity, dataBits, stopBits, true);
  EXPECT_EQ(baud, c.baud);
  EXPECT_EQ(parity, c.parity);
  EXPECT_EQ(dataBits, c.dataBits);
  EXPECT_EQ(stopBits, c.stopBits);
  // The record keeps what was read.
  baud = 0;
  // With the last argument false the values come from the record, which the call above has brought
  // up to date.
  layer().getLine(port, baud, parity, dataBits, stopBits, false);
  EXPECT_EQ(baud, c.baud);
  EXPECT_EQ(port->baud, c.baud);
}

// The low two bits of the line control value give the data bits, 0x04 the second stop bit, and
// 0x08 enables parity, whose kind 0x10 and 0x20 select. So 0x2C is 5 data bits, 2 stop bits and
// parity 3. In 0x11 the enable bit is missing, so 0x10 has no effect and parity is 0. Divisor 0
// has to read as 115200, like divisor 1.
INSTANTIATE_TEST_SUITE_P(Registers, GetLineTest,
                         ::testing::Values(LineCase{12, 0x03, 9600, 0, 8, 1},    // none
                                           LineCase{0, 0x0F, 115200, 1, 8, 2},   // odd
                                           LineCase{1, 0x1A, 115200, 2, 7, 1},   // even
                                           LineCase{384, 0x2C, 300, 3, 5, 2},    // mark
                                           LineCase{3, 0x3B, 38400, 4, 8, 1},    // space
                                           LineCase{48, 0x11, 2400, 0, 6, 1}));  // stick bit alone

TEST_F(UartLayerTest, OpenKeepsTheLineFoundOnThePort) {
  attach(0);
  start();
  // Divisor 48 is 2400 baud and 0x1A is 7 data bits with even parity; the record must show these
  // after opening, not defaults.
  writeDivisor(kCom1, 48, 0x1A);
  pc::outb(kCom1 + kMcr, 0x01);  // DTR only
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->baud, 2400);
  EXPECT_EQ(port->parity, 2);
  EXPECT_EQ(port->dataBits, 7);
  // Opening leaves this shadow at 0 although the chip's register holds 0x1A, so it cannot be taken
  // for the current framing at this point.
  EXPECT_EQ(port->lineControlShadow, 0);
  // Each starts as the opposite of what is expected, so both have to be written.
  bool dtr = false, rts = true;
  layer().getModemControl(port, dtr, rts);
  EXPECT_TRUE(dtr);
  EXPECT_FALSE(rts);
  // 0x01 for DTR and 0x08 for OUT2, the output that lets the chip's interrupt reach the controller
  // on a PC.
  EXPECT_EQ(port->modemControlShadow, 0x09) << "OUT2 joins the lines found";
  EXPECT_TRUE(line().dtr());
  EXPECT_FALSE(line().rts());
}

TEST_F(UartLayerTest, SetLineProgramsDivisorAndFramingAndRejectsBadBauds) {
  attach(0);
  start();
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);

  EXPECT_TRUE(layer().setLine(port, 2400, 1, 7, 2));
  EXPECT_EQ(readDivisor(kCom1), 48);
  // 0x02 for 7 data bits, 0x04 for 2 stop bits and 0x08 for odd parity.
  EXPECT_EQ(pc::inb(kCom1 + kLcr), 0x0E);
  EXPECT_EQ(line().baud(), 2400u);
  EXPECT_EQ(port->baud, 2400);

  // 9 and 115201 lie just outside the accepted range of 10 to 115200, whose two ends are tried
  // further down. A refused rate must leave the divisor, the framing and the record as they were.
  for (int32_t bad : {9, 115201, -1}) {
    EXPECT_FALSE(layer().setLine(port, bad, 0, 8, 1));
    EXPECT_EQ(comm::getCommStatus(), comm::status::kBaudRange) << bad;
    EXPECT_EQ(readDivisor(kCom1), 48);
    EXPECT_EQ(pc::inb(kCom1 + kLcr), 0x0E);
    EXPECT_EQ(port->baud, 2400);
  }
  // Now the port asks for plain codes, so the same error arrives as 18903 - 10000 = 8903. The flag
  // is cleared again afterwards because later checks compare full codes.
  port->stripErrorClass = true;
  layer().setLine(port, 9, 0, 8, 1);
  EXPECT_EQ(comm::getCommStatus(), 8903);
  port->stripErrorClass = false;

  // Baud 0 changes only the framing.
  EXPECT_TRUE(layer().setLine(port, 0, 2, 8, 1));
  EXPECT_EQ(readDivisor(kCom1), 48);
  // 0x03 for 8 data bits and 0x18 for even parity.
  EXPECT_EQ(pc::inb(kCom1 + kLcr), 0x1B);
  EXPECT_EQ(port->parity, 2);

  EXPECT_TRUE(layer().setLine(port, 115200, 0, 8, 1));
  EXPECT_EQ(readDivisor(kCom1), 1);
  EXPECT_TRUE(layer().setLine(port, 10, 0, 8, 1));
  // 115200 / 10, the largest divisor an accepted rate gives.
  EXPECT_EQ(readDivisor(kCom1), 11520);

  // Parity codes run from 0 to 4. The rate 9600 is valid on its own, yet the divisor stays at
  // 11520: a bad framing argument refuses the whole call.
  EXPECT_FALSE(layer().setLine(port, 9600, 5, 8, 1));
  EXPECT_EQ(comm::getCommStatus(), comm::status::kInvalidArgument);
  EXPECT_EQ(readDivisor(kCom1), 11520);
}

TEST_F(UartLayerTest, ModemControlAndBreak) {
  attach(0);
  start();
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  layer().setModemControl(port, true, false);
  // DTR 0x01 plus OUT2 0x08. Changing the lines must keep OUT2, or the port would stop getting
  // interrupts.
  EXPECT_EQ(pc::inb(kCom1 + kMcr), 0x09);
  EXPECT_TRUE(line().dtr());
  EXPECT_FALSE(line().rts());
  layer().setModemControl(port, false, true);
  EXPECT_EQ(port->modemControlShadow, 0x0A);
  EXPECT_FALSE(line().dtr());
  EXPECT_TRUE(line().rts());

  uint8_t lineControl = pc::inb(kCom1 + kLcr);
  layer().sendBreak(port);
  EXPECT_EQ(line().breaks(), 1);
  // The break bit has to be off again and the framing unchanged, or the line would stay in the
  // break state.
  EXPECT_EQ(pc::inb(kCom1 + kLcr), lineControl);
  // The peer sees the break as a single zero byte.
  EXPECT_EQ(line().sent(), std::string(1, '\0'));
}

// --- Address tables and the PS/2 rule ----------------------------------

// Int 15h C0h as a PS/2 BIOS answers it: a configuration table in ROM.
uint8_t ps2Model = 0xFC, ps2Submodel = 0x04;
// Answers function C0h alone and leaves the registers of other calls untouched. The caller finds
// the table at ES:BX, with the model at offset 2 and the submodel at offset 3, and takes a clear
// carry flag as success. The two values are globals because the handler is a plain function that
// cannot capture a test's parameters.
void ps2Configuration(pc::Registers& regs) {
  if (regs.ah() != 0xC0) return;
  pc::pokeByte(0xF000, 0xE6F5 + 2, ps2Model);
  pc::pokeByte(0xF000, 0xE6F5 + 3, ps2Submodel);
  regs.es = 0xF000;
  regs.bx = 0xE6F5;
  regs.setAh(0);
  regs.flags &= static_cast<uint16_t>(~pc::Registers::kCarry);
}
// A BIOS that takes the call and hands back no table.
void noConfiguration(pc::Registers& regs) { regs.flags &= static_cast<uint16_t>(~pc::Registers::kCarry); }

struct Ps2Case {
  // The model byte the test puts at F000:FFFE. It is separate from the model in the configuration
  // table, and the two may disagree.
  uint8_t romModel;
  pc::InterruptHandler service;  // nullptr: the machine's own (unsupported)
  uint8_t model, submodel;
  bool ps2;
};

class Ps2DetectionTest : public support::UartMachineTest, public ::testing::WithParamInterface<Ps2Case> {};

TEST_P(Ps2DetectionTest, IsPs2Machine) {
  start();
  const Ps2Case& c = GetParam();
  pc::pokeByte(0xF000, 0xFFFE, c.romModel);
  if (c.service != nullptr) pc::cpu().setVector(0x15, c.service);
  ps2Model = c.model;
  ps2Submodel = c.submodel;
  EXPECT_EQ(comm::isPs2Machine(), c.ps2);
}

// The ROM byte and the table must both fit. A ROM byte of 0xFD fails even with a good table, and a
// call that succeeds without giving a table fails too. Model 0xFC counts with submodel 4 but not
// with 3 or 0x84, so the whole submodel byte matters; model 0xF8 passes with submodel 0.
INSTANTIATE_TEST_SUITE_P(Models, Ps2DetectionTest,
                         ::testing::Values(Ps2Case{0xFC, nullptr, 0, 0, false},  // the machine: an AT
                                           Ps2Case{0xFD, ps2Configuration, 0xFC, 4, false},
                                           Ps2Case{0xFC, noConfiguration, 0xFC, 4, false},
                                           Ps2Case{0xFC, ps2Configuration, 0xFC, 4, true},
                                           Ps2Case{0xFC, ps2Configuration, 0xFC, 3, false},
                                           Ps2Case{0xFC, ps2Configuration, 0xFC, 0x84, false},
                                           Ps2Case{0xF8, ps2Configuration, 0xF8, 0, true},
                                           Ps2Case{0xFC, ps2Configuration, 0xFD, 0, false}));

TEST_F(UartLayerTest, Com3OnTheMachinesAtUsesTheAtAddress) {
  attach(2);
  start();
  // Mode 2 lets the kind of machine choose the addresses. This machine is an AT, so COM3 has to be
  // at 0x3E8.
  ASSERT_EQ(comm::ps2PortMode(), 2);
  PortRecord* port = open(2);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->baseAddress, 0x3E8);
  EXPECT_EQ(port->irq, 4);
  // IRQs 0 to 7 use vectors from 8 up, so IRQ 4 is vector 0x0C.
  EXPECT_EQ(port->interruptVector, 0x0C);
  line(2).peerSends("at");
  EXPECT_EQ(receive(port, 2), "at");
}

TEST_F(UartLayerTest, Com3WithPs2ModeZeroUsesThePs2Address) {
  attach(2, "base=0x3220,irq=3");
  start();
  // The mode must be set before the port is opened, since opening is what picks the address, IRQ
  // and vector and stores them in the table.
  comm::ps2PortMode() = 0;
  pc::InterruptHandler before = pc::cpu().vector(0x0B);
  PortRecord* port = open(2);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->baseAddress, 0x3220);
  EXPECT_EQ(port->irq, 3);
  EXPECT_EQ(port->interruptVector, 0x0B);
  EXPECT_EQ(comm::portBaseAddress(2), 0x3220);
  EXPECT_EQ(comm::portIrq(2), 3);
  EXPECT_EQ(comm::portVector(2), 0x0B);
  // The port hooks the vector of the IRQ it was given, 3, not that of the AT's COM3, IRQ 4.
  EXPECT_NE(pc::cpu().vector(0x0B), before);
  EXPECT_FALSE(irqMasked(3));
  line(2).peerSends("ps2");
  EXPECT_EQ(receive(port, 3), "ps2");
  layer().closePort(port);
  EXPECT_EQ(pc::cpu().vector(0x0B), before);
  EXPECT_EQ(comm::portBaseAddress(2), 0x3220) << "the table keeps the chosen values";
}

TEST_F(UartLayerTest, Ps2RuleFollowsTheMode) {
  // The chip is at the PS/2 address, so whether an opening succeeds shows which address the layer
  // chose.
  attach(3, "base=0x3228");
  start();
  pc::cpu().setVector(0x15, ps2Configuration);
  ps2Model = 0xFC;
  ps2Submodel = 4;
  PortRecord* port = open(3);  // mode 2 on a PS/2
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->baseAddress, 0x3228);
  layer().closePort(port);

  comm::ps2PortMode() = 1;  // the AT's addresses, whatever the machine
  EXPECT_FALSE(layer().openPort(port, 3, 100, 100));
  EXPECT_EQ(comm::getCommStatus(), comm::status::kNoUart);
  // The table now holds the AT's address, where no chip answers, which explains the kNoUart status
  // above.
  EXPECT_EQ(comm::portBaseAddress(3), 0x2E8);

  comm::ps2PortMode() = 2;
  // Giving resources for this port changes mode 2 to 3. Without that, the next opening on this
  // PS/2 would put 0x3228 back over the caller's 0x2E8 and succeed.
  layer().setPortResources(3, 0x2E8, 0, 0);  // fixes the table: mode 3
  EXPECT_EQ(comm::ps2PortMode(), 3);
  EXPECT_FALSE(layer().openPort(port, 3, 100, 100));
  EXPECT_EQ(comm::portBaseAddress(3), 0x2E8);
}

// A zero in base, irq or vector means the value is not given; the want fields hold the table entry
// that must result.
struct ResourceCase {
  uint16_t base;
  uint8_t irq, vector;
  uint16_t wantBase;
  uint8_t wantIrq, wantVector;
};

class SetPortResourcesTest : public support::UartMachineTest,
                             public ::testing::WithParamInterface<ResourceCase> {};

TEST_P(SetPortResourcesTest, ReplacesTheTableEntry) {
  start();
  const ResourceCase& c = GetParam();
  layer().setPortResources(1, c.base, c.irq, c.vector);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(comm::portBaseAddress(1), c.wantBase);
  EXPECT_EQ(comm::portIrq(1), c.wantIrq);
  EXPECT_EQ(comm::portVector(1), c.wantVector);
  EXPECT_EQ(comm::ps2PortMode(), 2) << "only ports 2 and 3 fix the PS/2 rule";
}

// A missing base stays at 0x2F8. A missing vector follows from the IRQ: 8 + 5 = 0x0D on the first
// controller, 0x68 + 10 = 0x72 on the second. A missing IRQ is worked back from the vector, so
// 0x0F gives 7 and 0x72 gives 10. If both are given they are kept even when they do not match, as
// with 7 and 0x50; if neither is, IRQ 3 and vector 0x0B result.
INSTANTIATE_TEST_SUITE_P(
    Entries, SetPortResourcesTest,
    ::testing::Values(ResourceCase{0x2F8, 5, 0, 0x2F8, 5, 0x0D}, ResourceCase{0, 0, 0x72, 0x2F8, 10, 0x72},
                      ResourceCase{0, 10, 0, 0x2F8, 10, 0x72}, ResourceCase{0, 0, 0x0F, 0x2F8, 7, 0x0F},
                      ResourceCase{0x2E0, 0, 0, 0x2E0, 3, 0x0B}, ResourceCase{0, 7, 0x50, 0x2F8, 7, 0x50},
                      ResourceCase{0, 0, 0, 0x2F8, 3, 0x0B}));

TEST_F(UartLayerTest, PortOnTheSecondControllerUnmasksTheCascade) {
  attach(1, "irq=10");
  start();
  // Just the IRQ is given: the base stays at 0x2F8 and the vector becomes 0x72, whose handler is
  // saved on the next line.
  layer().setPortResources(1, 0, 10, 0);
  pc::InterruptHandler before = pc::cpu().vector(0x72);
  PortRecord* port = open(1);
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->options & option::kSecondController);
  EXPECT_FALSE(irqMasked(10));
  // The second controller reports through IRQ 2 of the first, so with that bit masked IRQ 10 would
  // never reach the processor.
  EXPECT_FALSE(irqMasked(2));
  EXPECT_NE(pc::cpu().vector(0x72), before);
  // Both controllers get their end of interrupt: a second burst arrives too.
  line(1).peerSends("one");
  EXPECT_EQ(receive(port, 3), "one");
  line(1).peerSends("two");
  EXPECT_EQ(receive(port, 3), "two");
  layer().closePort(port);
  EXPECT_TRUE(irqMasked(10));
  EXPECT_EQ(pc::cpu().vector(0x72), before);
}

TEST_F(UartLayerTest, IrqBeyondTheControllersIsLeftAlone) {
  attach(0);
  start();
  layer().setPortResources(0, 0, 0, 0x80);  // IRQ 0x80 - 0x68 = 24
  // Taken before opening, so that any change the opening or the later deactivation makes to either
  // mask shows.
  uint8_t masterMask = pc::inb(0x21), slaveMask = pc::inb(0xA1);
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->irq, 24);
  EXPECT_EQ(pc::inb(0x21), masterMask);
  EXPECT_EQ(pc::inb(0xA1), slaveMask);
  // The flag depends on the IRQ belonging to the second controller, not merely on its being above
  // 7.
  EXPECT_FALSE(port->options & option::kSecondController);
  layer().deactivatePort(port, true);
  EXPECT_EQ(pc::inb(0x21), masterMask);
  EXPECT_EQ(pc::inb(0xA1), slaveMask);
}

// --- Opening and closing ---------------------------------------------------

TEST_F(UartLayerTest, OpenRejectsRingSizesAndRunsOutOfEntries) {
  attach(0);
  start();
  PortRecord* port = nullptr;
  // The values just outside the accepted sizes of 10 to 65521. They are tried for the input ring
  // and then for the output ring, since each has a check of its own to pass.
  for (uint16_t size : {9, 65522}) {
    EXPECT_FALSE(layer().openPort(port, 0, size, 100));
    EXPECT_EQ(comm::getCommStatus(), comm::status::kRingSize);
    EXPECT_FALSE(layer().openPort(port, 0, 100, size));
    EXPECT_EQ(comm::getCommStatus(), comm::status::kRingSize);
  }
  EXPECT_FALSE(layer().openPort(port, 8, 100, 100));
  EXPECT_EQ(port, nullptr);

  // The same chip may be opened again; each opening takes the next entry.
  PortRecord* ports[8];
  for (uint8_t k = 0; k < 8; ++k) {
    ports[k] = open(0, 10);
    ASSERT_NE(ports[k], nullptr);
    // Entries are numbered from 1, so the first opening takes slot 1 and the eighth slot 8; slot 0
    // is not handed out.
    EXPECT_EQ(ports[k]->slotNumber, k + 1);
    EXPECT_EQ(ports[k]->isrEntry, k + 1);
    EXPECT_EQ(comm::portSlots()[k + 1], ports[k]);
  }
  EXPECT_FALSE(layer().openPort(port, 0, 10, 10));
  EXPECT_EQ(comm::getCommStatus(), comm::status::kNoFreeSlot);
  // The variable still held null from the refusals above, and running out of entries must not
  // change that.
  EXPECT_EQ(port, nullptr);

  layer().closePort(ports[2]);
  EXPECT_EQ(ports[2], nullptr);
  EXPECT_EQ(comm::portSlots()[3], nullptr);
  // Seven entries are still taken, so the new port has to get the one that closing ports[2] freed,
  // slot 3.
  port = open(0, 10);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->slotNumber, 3);
}

TEST_F(UartLayerTest, OpenStartsARecordWithDefaults) {
  attach(0);
  start();
  PortRecord* port = open(0, 300);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->baseAddress, kCom1);
  EXPECT_EQ(port->irq, 4);
  EXPECT_EQ(port->interruptVector, 0x0C);
  EXPECT_EQ(port->options, option::kDefault);
  EXPECT_EQ(port->inSize, 300);
  EXPECT_EQ(port->outSize, 300);
  EXPECT_EQ(port->input.end, 300);
  EXPECT_TRUE(port->ownBuffers);
  EXPECT_TRUE(port->txIdle);
  EXPECT_EQ(port->baud, 9600);  // as the BIOS left the chip
  // 13 is 1 + 4 + 8: received data, line status and modem status. The transmitter-empty source, 2,
  // stays off while there is nothing to send.
  EXPECT_EQ(pc::inb(kCom1 + kIer), 13);
  EXPECT_FALSE(irqMasked(4));
  // The record carries the layer's own close, so the registry can close a forgotten port without
  // knowing which layer opened it.
  EXPECT_EQ(port->closeProc, layer().closePort);
}

TEST_F(UartLayerTest, CloseWithRestoreOptionPutsBackWhatOpenFound) {
  attach(0);
  start();
  // Divisor, modem lines and vector are set or noted before opening, because the state open finds
  // is the one close has to put back.
  writeDivisor(kCom1, 48, 0x03);
  pc::outb(kCom1 + kMcr, 0x01);  // DTR up, RTS down
  pc::InterruptHandler before = pc::cpu().vector(0x0C);
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  // Clears the drop option alone. The restore option is still set from the defaults, and dropping
  // the lines afterwards would hide the restored DTR.
  port->options &= static_cast<uint16_t>(~option::kDropLinesOnClose);
  layer().setLine(port, 19200, 0, 8, 1);
  layer().setModemControl(port, false, true);
  layer().closePort(port);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(comm::portSlots()[1], nullptr);
  EXPECT_EQ(readDivisor(kCom1), 48);
  EXPECT_EQ(pc::inb(kCom1 + kMcr), 0x01);
  // The chip must raise no more interrupts once the vector is back with its previous owner.
  EXPECT_EQ(pc::inb(kCom1 + kIer), 0);
  EXPECT_TRUE(line().dtr());
  EXPECT_FALSE(line().rts());
  EXPECT_EQ(pc::cpu().vector(0x0C), before);
  EXPECT_TRUE(irqMasked(4));
}

TEST_F(UartLayerTest, CloseWithoutRestoreOnlyUnhooks) {
  attach(0);
  start();
  pc::InterruptHandler before = pc::cpu().vector(0x0C);
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  // With both options off, the speed and the modem lines must outlive the port, as when a call is
  // handed on to another program.
  port->options &= static_cast<uint16_t>(~(option::kRestoreOnClose | option::kDropLinesOnClose));
  layer().setLine(port, 19200, 0, 8, 1);
  layer().setModemControl(port, true, false);
  layer().closePort(port);
  // Still 19200 baud, 115200 / 6, and not the divisor found at opening.
  EXPECT_EQ(readDivisor(kCom1), 6);
  EXPECT_EQ(pc::inb(kCom1 + kMcr), 0x01) << "lines kept, OUT2 off";
  EXPECT_EQ(pc::cpu().vector(0x0C), before);
  // DTR stays up throughout the close, so the peer sees no hang-up.
  EXPECT_EQ(line().hangUps(), 0);
}

TEST_F(UartLayerTest, CloseWithDropOptionHangsUp) {
  attach(0);
  start();
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  layer().setModemControl(port, true, true);
  layer().closePort(port);  // the default options restore, then drop
  // Opening found the BIOS's settings and the restore comes first; the drop that follows must win,
  // leaving all modem outputs off.
  EXPECT_EQ(pc::inb(kCom1 + kMcr), 0);
  EXPECT_FALSE(line().dtr());
  EXPECT_EQ(line().hangUps(), 1);
}

TEST_F(UartLayerTest, OpenPortConfiguredSetsLineOptionsAndLines) {
  attach(0);
  start();
  PortRecord* port = nullptr;
  // 0x0040 and 0x0010 are the two bits that survive into the record, and both DTR and RTS come up.
  // The second opening passes 0 instead.
  ASSERT_TRUE(layer().openPortConfigured(port, 0, 2400, 2, 7, 1, 100, 200, 0x0040 | 0x0010 | 0x1000));
  EXPECT_EQ(readDivisor(kCom1), 48);
  // 0x02 for 7 data bits and 0x18 for even parity; a single stop bit adds nothing.
  EXPECT_EQ(pc::inb(kCom1 + kLcr), 0x1A);
  EXPECT_EQ(port->options, 0x0050) << "0x1000 follows the IRQ, not the argument";
  EXPECT_EQ(port->outSize, 200);
  EXPECT_TRUE(line().dtr());
  EXPECT_TRUE(line().rts());
  layer().closePort(port);

  ASSERT_TRUE(layer().openPortConfigured(port, 0, 9600, 0, 8, 1, 100, 100, 0));
  // With no options given neither DTR nor RTS is raised, and OUT2 alone is on.
  EXPECT_EQ(pc::inb(kCom1 + kMcr), 0x08);
  EXPECT_FALSE(line().rts());
  layer().closePort(port);
}

// A rate of 9 fails after the port number and ring sizes have been given correctly, so the checks
// look for anything an opening would leave behind: a record, a slot, a hooked vector or an
// unmasked IRQ.
TEST_F(UartLayerTest, OpenPortConfiguredWithABadBaudLeavesNothing) {
  attach(0);
  start();
  pc::InterruptHandler before = pc::cpu().vector(0x0C);
  PortRecord* port = nullptr;
  EXPECT_FALSE(layer().openPortConfigured(port, 0, 9, 0, 8, 1, 100, 100, option::kDefault));
  EXPECT_EQ(comm::getCommStatus(), comm::status::kBaudRange);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(comm::portSlots()[1], nullptr);
  EXPECT_EQ(pc::cpu().vector(0x0C), before);
  EXPECT_TRUE(irqMasked(4));
  port = open();  // the entry is free again
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->isrEntry, 1);
}

// --- Activation and saved state -------------------------------------------

TEST_F(UartLayerTest, DeactivatedPortTakesNoInterrupts) {
  attach(0);
  start();
  pc::InterruptHandler before = pc::cpu().vector(0x0C);
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  // The handler the open port installed. Activation must hook this same entry again, because each
  // entry serves one record.
  pc::InterruptHandler entry = pc::cpu().vector(0x0C);
  layer().deactivatePort(port, true);
  EXPECT_EQ(pc::cpu().vector(0x0C), before);
  EXPECT_TRUE(irqMasked(4));
  EXPECT_EQ(pc::inb(kCom1 + kIer), 0);
  // OUT2 is off in the shadow too, so a later write of the shadow does not connect the interrupt
  // again.
  EXPECT_EQ(port->modemControlShadow & 0x08, 0);
  line().peerSends("x");
  // The wait has a fixed length because there is nothing to wait for: the byte must not reach the
  // ring.
  support::pump(50);
  EXPECT_EQ(port->inCount, 0);

  layer().activatePort(port, true);
  EXPECT_EQ(pc::cpu().vector(0x0C), entry);
  EXPECT_FALSE(irqMasked(4));
  // The byte the chip held was dropped on activation; the next one arrives.
  line().peerSends("y");
  EXPECT_EQ(receive(port, 1), "y");
}

TEST_F(UartLayerTest, SavedPortStateComesBack) {
  attach(0, "uart=16550a");
  start();
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  layer().setLine(port, 2400, 1, 7, 1);
  layer().setModemControl(port, true, true);
  comm::setFifo(kCom1, true, 8);
  comm::UartSavedState state;
  layer().savePortState(port, state);
  EXPECT_EQ(state.divisorLow, 48);
  EXPECT_EQ(state.divisorHigh, 0);
  // 0x02 for 7 data bits plus 0x08 for odd parity, with DLAB clear.
  EXPECT_EQ(state.lineControl, 0x0A);
  // DTR, RTS and OUT2 together.
  EXPECT_EQ(state.modemControl, 0x0B);
  EXPECT_EQ(state.interruptEnable, 13);
  // A 16550A shows both top bits of its interrupt identification register set while its FIFO is
  // on.
  EXPECT_EQ(state.fifoState & 0xC0, 0xC0);
  EXPECT_EQ(state.vector, pc::cpu().vector(0x0C));

  // Spoils what was saved: deactivation unhooks the vector, and the writes change the divisor,
  // framing, modem lines and FIFO. A part that restorePortState missed would then show below.
  layer().deactivatePort(port, true);
  writeDivisor(kCom1, 1, 0x03);
  pc::outb(kCom1 + kMcr, 0x01);
  comm::setFifo(kCom1, false, 0);
  layer().restorePortState(port, state);
  EXPECT_EQ(readDivisor(kCom1), 48);
  EXPECT_EQ(pc::inb(kCom1 + kLcr), 0x0A);
  EXPECT_EQ(pc::inb(kCom1 + kMcr), 0x0B);
  EXPECT_TRUE(comm::fifoEnabled(kCom1));
  EXPECT_EQ(pc::cpu().vector(0x0C), state.vector);
  layer().activatePort(port, true);
  line().peerSends("back");
  EXPECT_EQ(receive(port, 4), "back");
}

TEST_F(UartLayerTest, LineAndModemStatus) {
  attach(0);
  start();
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  // Error bits as if they had piled up from earlier interrupts.
  port->lineStatusShadow = 0x1E;
  // 0x60 is the transmitter holding register empty, 0x20, and the transmitter empty, 0x40, with no
  // error bits and no data waiting.
  EXPECT_EQ(layer().lineStatus(port), 0x60) << "a fresh read replaces the accumulated errors";
  EXPECT_EQ(port->lineStatusShadow, 0x60);
  line().setCarrier(false);
  support::pump();
  // 0x80 is the carrier itself and 0x08 its change bit. Reading the chip clears the change bit, so
  // it survives in the shadow alone.
  EXPECT_EQ(layer().modemStatus(port) & 0x88, 0x08) << "carrier gone, its change kept";
  // A made-up value that differs from the state of the line, to show where the result comes from.
  port->modemStatusShadow = 0x5A;
  EXPECT_EQ(layer().modemStatus(port), 0x5A) << "the shadow, not the chip";
}

// --- Status ------------------------------------------------------------------

// One operation of the layer that succeeds on an open port holding one
// received character.
struct OperationCase {
  const char* name;
  void (*call)(PortRecord*& port);
};

// Each operation must clear a condition left by an earlier call, or a caller that checks the
// status after a successful call would see a failure that was not its own.
TEST_F(UartLayerTest, EveryOperationStartsFromASuccessStatus) {
  // Static so that the captureless lambdas can share it.
  static comm::UartSavedState saved;
  const OperationCase cases[] = {
      {"openPortConfigured",
       [](PortRecord*&) {
         // Opens a second port on the same chip and keeps no pointer to it. The loop over the
         // slots at the end of each case closes it.
         PortRecord* other = nullptr;
         layer().openPortConfigured(other, 0, 9600, 0, 8, 1, 100, 100, option::kDefault);
       }},
      {"openPort",
       [](PortRecord*&) {
         PortRecord* other = nullptr;
         layer().openPort(other, 0, 100, 100);
       }},
      {"closePort", [](PortRecord*& port) { layer().closePort(port); }},
      {"closePort of an empty reference",
       [](PortRecord*&) {
         PortRecord* none = nullptr;
         layer().closePort(none);
       }},
      {"setLine", [](PortRecord*& port) { layer().setLine(port, 2400, 0, 8, 1); }},
      {"getLine",
       [](PortRecord*& port) {
         int32_t baud;
         uint8_t parity, dataBits, stopBits;
         layer().getLine(port, baud, parity, dataBits, stopBits, true);
       }},
      {"setModemControl", [](PortRecord*& port) { layer().setModemControl(port, true, true); }},
      {"getModemControl",
       [](PortRecord*& port) {
         bool dtr, rts;
         layer().getModemControl(port, dtr, rts);
       }},
      {"getChar",
       [](PortRecord*& port) {
         uint8_t ch;
         layer().getChar(port, ch);
       }},
      {"peekChar",
       [](PortRecord*& port) {
         uint8_t ch;
         layer().peekChar(port, ch, 1);
       }},
      {"putChar", [](PortRecord*& port) { layer().putChar(port, 'x'); }},
      {"startTransmitter", [](PortRecord*& port) { layer().startTransmitter(port); }},
      {"charReady", [](PortRecord*& port) { layer().charReady(port); }},
      {"transmitReady", [](PortRecord*& port) { layer().transmitReady(port); }},
      {"sendBreak", [](PortRecord*& port) { layer().sendBreak(port); }},
      {"activatePort", [](PortRecord*& port) { layer().activatePort(port, true); }},
      {"deactivatePort", [](PortRecord*& port) { layer().deactivatePort(port, false); }},
      {"savePortState", [](PortRecord*& port) { layer().savePortState(port, saved); }},
      {"restorePortState",
       [](PortRecord*& port) {
         layer().savePortState(port, saved);
         // savePortState has just cleared the status, so the left-over condition is set again to
         // make the check apply to restorePortState.
         comm::setCommStatus(comm::status::kNothingWaiting);
         layer().restorePortState(port, saved);
       }},
      {"lineStatus", [](PortRecord*& port) { layer().lineStatus(port); }},
      {"modemStatus", [](PortRecord*& port) { layer().modemStatus(port); }},
      {"setHardwareFlow", [](PortRecord*& port) { layer().setHardwareFlow(port, true, 80, 20, 0x0A); }},
      {"hardwareFlowState", [](PortRecord*& port) { layer().hardwareFlowState(port); }},
      {"setSoftwareFlow", [](PortRecord*& port) { layer().setSoftwareFlow(port, true, 80, 20, 0x03); }},
      {"softwareFlowState", [](PortRecord*& port) { layer().softwareFlowState(port); }},
      {"setFlowChars", [](PortRecord*& port) { layer().setFlowChars(port, 17, 19, true); }},
      {"bufferStatus",
       [](PortRecord*& port) {
         uint16_t inFree, outFree, inUsed, outUsed;
         layer().bufferStatus(port, inFree, outFree, inUsed, outUsed);
       }},
      {"flushBuffers", [](PortRecord*& port) { layer().flushBuffers(port, true, true); }},
      {"setPortResources", [](PortRecord*&) { layer().setPortResources(1, 0x2F8, 3, 0); }},
  };
  attach(0);
  start();
  for (const OperationCase& c : cases) {
    // A new port for each case, since some operations close it, deactivate it or change its flow
    // control.
    PortRecord* port = open(0, 100);
    ASSERT_NE(port, nullptr) << c.name;
    layer().setModemControl(port, true, true);  // the previous close dropped RTS
    // One waiting character lets getChar and peekChar succeed.
    line().peerSends("k");
    ASSERT_TRUE(support::pumpUntil([&] { return port->inCount == 1; })) << c.name;
    // A condition left over from an earlier call.
    comm::setCommStatus(comm::status::kNothingWaiting);
    c.call(port);
    EXPECT_EQ(comm::getCommStatus(), comm::status::kSuccess) << c.name;
    // Goes through the slots and not the local variable, because a case may have closed its port
    // or opened another. The loop variable is a reference, so closePort gets the slot itself.
    for (auto& slot : comm::portSlots())
      if (slot != nullptr) layer().closePort(slot);
  }
}

// --- Program end -----------------------------------------------------------

struct EndState {
  // Filled in by the two exit procedures below while the program ends, and checked once the run
  // has returned.
  bool unhookedBeforeClosing = false;
  bool slotEmpty = false;
  bool vectorRestored = false;
  bool irqMasked = false;
} endState;
pc::InterruptHandler vectorBeforeOpen = nullptr;
pc::ExitProcedure registryExitProcedure = nullptr;

// Installed before the others and so run last, when the port must be closed, the vector restored
// and the IRQ masked.
void lastExitProcedure() {
  endState.slotEmpty = comm::portSlots()[1] == nullptr;
  endState.vectorRestored = pc::cpu().vector(0x0C) == vectorBeforeOpen;
  endState.irqMasked = irqMasked(4);
}

// Runs between the UART layer's exit procedure and the registry's.
void betweenExitProcedures() {
  // Makes the registry's exit procedure the next to run; it would be skipped otherwise.
  pc::setExitProcedure(registryExitProcedure);
  // At this point the UART layer has unhooked the port but not closed it: slot 1 is still filled
  // while the vector and the mask are already back.
  endState.unhookedBeforeClosing =
      comm::portSlots()[1] != nullptr && pc::cpu().vector(0x0C) == vectorBeforeOpen && irqMasked(4);
}

// The installing order is last, registry, between, UART layer, and the procedures run in reverse.
// The interrupt is therefore taken away first, and the record is closed after that.
TEST_F(UartLayerTest, ExitProceduresUnhookAndCloseAPortLeftOpen) {
  attach(0);
  int code = run.run([] {
    pc::setExitProcedure(lastExitProcedure);
    comm::initPortRegistry();
    // Read straight after initPortRegistry, while the registry's procedure is the current one, so
    // that betweenExitProcedures can hand over to it.
    registryExitProcedure = pc::exitProcedure();
    pc::setExitProcedure(betweenExitProcedures);
    // Must be read before openPort hooks the vector, as both exit procedures compare against it.
    vectorBeforeOpen = pc::cpu().vector(0x0C);
    comm::initUartLayer();
    PortRecord* port = nullptr;
    ASSERT_TRUE(comm::deviceLayer().openPort(port, 0, 100, 100));
    ASSERT_NE(pc::cpu().vector(0x0C), vectorBeforeOpen);
    pc::halt(3);
  });
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(endState.unhookedBeforeClosing);
  EXPECT_TRUE(endState.slotEmpty);
  EXPECT_TRUE(endState.vectorRestored);
  EXPECT_TRUE(endState.irqMasked);
}

}  // namespace
