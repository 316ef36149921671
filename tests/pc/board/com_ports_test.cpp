// The COM ports' settings and how the machine wires them: base addresses,
// IRQs and the lines behind them.
#include "pc/board/com_ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine_harness.h"
#include "pc/bios/data_area.h"
#include "pc/board/machine.h"
#include "pc/board/power_on.h"
#include "pc/chips/cpu.h"
#include "pc/lines/loopback.h"

namespace {

// The first two members go into parseComPort and the other four are what must come out. The index
// counts from zero, so index 2 is COM3, and it decides the base and IRQ of a value that names
// neither.
struct ParseCase {
  const char* value;
  int index;
  const char* lineSpec;
  pc::UartType uart;
  uint16_t base;
  int irq;
};

class ComPortParseTest : public ::testing::TestWithParam<ParseCase> {};

// The port items are taken off the end of the value and what is left stays the line's own text:
// "tcp:host:23,telnet,uart=8250,base=0x2E8,irq=5" leaves "tcp:host:23,telnet", because telnet
// belongs to the line.
TEST_P(ComPortParseTest, SplitsThePortItemsOffTheLineSpec) {
  const ParseCase& c = GetParam();
  pc::ComPortSettings settings;
  std::string error;
  ASSERT_TRUE(pc::parseComPort(c.value, c.index, settings, error)) << error;
  EXPECT_EQ(settings.lineSpec, c.lineSpec);
  EXPECT_EQ(settings.uart, c.uart);
  EXPECT_EQ(settings.base, c.base);
  EXPECT_EQ(settings.irq, c.irq);
}

using pc::UartType;
// Items left out fall back to the port's defaults: index 1 with no base or IRQ gets 0x2F8 and IRQ
// 3, and the chip is a 16550A. A base without 0x is read as decimal, so base=1000 is 1000 (0x3E8),
// not 0x1000.
INSTANTIATE_TEST_SUITE_P(
    Values, ComPortParseTest,
    ::testing::Values(ParseCase{"tcp-listen:2323", 0, "tcp-listen:2323", UartType::k16550A, 0x3F8, 4},
                      ParseCase{"tcp-listen:2323,raw", 1, "tcp-listen:2323,raw", UartType::k16550A, 0x2F8, 3},
                      ParseCase{"tcp-listen:2323,raw,uart=16450", 2, "tcp-listen:2323,raw", UartType::k16450,
                                0x3E8, 4},
                      ParseCase{"tcp:host:23,telnet,uart=8250,base=0x2E8,irq=5", 0, "tcp:host:23,telnet",
                                UartType::k8250B, 0x2E8, 5},
                      ParseCase{"stdio,irq=10,uart=16550A", 3, "stdio", UartType::k16550A, 0x2E8, 10},
                      ParseCase{"loopback,uart=16550", 4, "loopback", UartType::k16550, 0x4220, 3},
                      ParseCase{"pty,base=1000", 7, "pty", UartType::k16550A, 1000, 3},
                      ParseCase{"uart=16450,base=0x2F8", 5, "", UartType::k16450, 0x2F8, 3},
                      ParseCase{"fd:3", 6, "fd:3", UartType::k16550A, 0x5220, 3}));

// Base 0x20 is refused although it is a well-formed number, since the interrupt controller answers
// there, and 0x10000 does not fit a 16-bit port address. IRQ 2 is the cascade from the slave
// controller and 16 is one past the last IRQ.
TEST(ComPortParse, RejectsMalformedItems) {
  for (const char* value : {"loopback,uart=16551", "loopback,base=0x20", "loopback,base=0x10000",
                            "loopback,base=zz", "loopback,irq=2", "loopback,irq=16", "loopback,irq="}) {
    pc::ComPortSettings settings;
    std::string error;
    EXPECT_FALSE(pc::parseComPort(value, 0, settings, error)) << value;
    EXPECT_FALSE(error.empty()) << value;
  }
}

// The items are read from the end and stop at the first word that is not a port item. In
// "tcp:host:23,txburst,telnet" that word is telnet, so the txburst before it stays in the line
// spec and the setting remains off.
TEST(ComPortParse, TransmitBurstIsAPortItemOnlyWhenGiven) {
  const struct {
    const char* value;
    const char* lineSpec;
    bool transmitBurst;
  } cases[] = {
      {"tcp-listen:2323,raw,txburst,uart=16550a", "tcp-listen:2323,raw", true},
      {"txburst", "", true},
      {"fd:3,utf8", "fd:3", false},
      {"tcp:host:23,txburst,telnet", "tcp:host:23,txburst,telnet", false},  // inside the line spec
  };
  for (const auto& c : cases) {
    pc::ComPortSettings settings;
    std::string error;
    ASSERT_TRUE(pc::parseComPort(c.value, 0, settings, error)) << c.value << ": " << error;
    EXPECT_EQ(settings.lineSpec, c.lineSpec) << c.value;
    EXPECT_EQ(settings.transmitBurst, c.transmitBurst) << c.value;
  }
}

// A repeat is refused even when both values agree, as with irq=4 twice, and even when other items
// stand between the two.
TEST(ComPortParse, RejectsAnItemGivenTwice) {
  const struct {
    const char* value;
    const char* error;
  } cases[] = {
      {"uart=16450,uart=8250", "uart= is given twice"},
      {"loopback,irq=4,uart=16450,irq=4", "irq= is given twice"},
      {"tcp-listen:2323,base=0x3F8,base=0x2F8", "base= is given twice"},
      {"loopback,txburst,txburst", "txburst is given twice"},
  };
  for (const auto& c : cases) {
    pc::ComPortSettings settings;
    std::string error;
    EXPECT_FALSE(pc::parseComPort(c.value, 0, settings, error)) << c.value;
    EXPECT_EQ(error, c.error) << c.value;
  }
}

// The machine is one global object reached through free functions, so each test must shut it down
// or its ports and vectors would reach the next test.
class ComPortMachineTest : public ::testing::Test {
 protected:
  void TearDown() override { pc::shutDownMachine(); }

  static pc::MachineConfig baseConfig() {
    pc::MachineConfig config = support::testMachineConfig();
    return config;
  }
};

// The interrupt vector takes a plain function, which cannot hold a count of its own, so the count
// is global and each test sets it to zero before its first interrupt.
int interruptsTaken = 0;
// The handler leaves the received byte unread, so the UART goes on asking and the test decides
// when the IRQ line falls. Both controllers get an end of interrupt, which serves IRQ 10 on the
// slave as well as IRQ 4 on the master; without it the IRQ would stay in service and block the
// next one.
void countingHandler(pc::Registers&) {
  ++interruptsTaken;
  pc::outb(0xA0, 0x20);
  pc::outb(0x20, 0x20);
}

TEST_F(ComPortMachineTest, PortAnswersAtItsBaseAndInterruptsOnItsIrq) {
  auto line = std::make_shared<pc::LoopbackLine>();
  pc::MachineConfig config = baseConfig();
  config.comPorts[2] = "uart=16450,base=0x3220,irq=10";
  config.comLines[2] = line;
  pc::resetMachine(config);
  EXPECT_EQ(pc::comLine(2), line.get());
  EXPECT_EQ(pc::comLine(0), nullptr);
  // 0x60 is the transmit holding register empty (0x20) plus the transmitter empty (0x40), with no
  // data waiting.
  EXPECT_EQ(pc::inb(0x3225), 0x60);  // LSR
  EXPECT_EQ(pc::inb(0x3EA), 0xFF) << "nothing at the standard COM3 address";

  interruptsTaken = 0;
  // IRQ 10 is input 2 of the slave, whose vectors start at 0x70, hence 0x72. The mask 0xFB below
  // clears bit 2 alone.
  pc::cpu().setVector(0x72, countingHandler);
  pc::outb(0xA1, 0xFB);
  pc::outb(0x3221, 0x01);  // received-data interrupt
  // 0x0B is DTR, RTS and OUT2. On a PC, OUT2 connects the UART's interrupt output to the IRQ line,
  // so without it no interrupt would arrive.
  pc::outb(0x3224, 0x0B);  // OUT2
  line->peerSends("k");
  pc::deliver();
  EXPECT_EQ(interruptsTaken, 1);
  EXPECT_EQ(pc::inb(0x3220), 'k');
}

TEST_F(ComPortMachineTest, PortsSharingAnIrqDriveItTogether) {
  auto com1 = std::make_shared<pc::LoopbackLine>();
  auto com3 = std::make_shared<pc::LoopbackLine>();
  pc::MachineConfig config = baseConfig();
  config.comLines[0] = com1;
  config.comLines[2] = com3;
  pc::resetMachine(config);
  interruptsTaken = 0;
  // IRQ 4 on the master has vector 0x08 + 4 = 0x0C. The mask 0xEB clears bits 2 and 4, the cascade
  // and IRQ 4.
  pc::cpu().setVector(0x0C, countingHandler);
  pc::outb(0x21, 0xEB);
  for (uint16_t base : {0x3F8, 0x3E8}) {
    pc::outb(base + 1, 0x01);
    pc::outb(base + 4, 0x0B);
  }
  com1->peerSends("1");
  pc::deliver();
  EXPECT_EQ(interruptsTaken, 1);
  com3->peerSends("3");
  pc::deliver();
  EXPECT_EQ(interruptsTaken, 1) << "the IRQ line was already high: no new edge";
  EXPECT_EQ(pc::inb(0x3F8), '1');
  EXPECT_EQ(interruptsTaken, 1) << "COM3 still holds it high";
  // Reading COM3's byte removes the last request and lets the line fall. Only then can COM1's next
  // byte make a new edge and a second interrupt.
  EXPECT_EQ(pc::inb(0x3E8), '3');
  com1->peerSends("!");
  pc::deliver();
  EXPECT_EQ(interruptsTaken, 2);
}

// A COM port configured on another IRQ than the line's UART drives: the
// program unmasks an IRQ nothing drives, and the machine says so once.
TEST_F(ComPortMachineTest, UnmaskingAnIrqNoUartDrivesIsToldOnce) {
  // A cleared mask bit opens an IRQ: 0xDB opens 2 and 5, 0x5B opens 7 as well, and 0xF7 on the
  // slave opens 11. The expected text is compared as the beginning of the message, so it may be
  // shortened.
  const struct {
    const char* what;
    const char* com1;  // empty: no COM port at all
    std::vector<std::pair<uint16_t, uint8_t>> maskWrites;
    const char* told;  // empty: nothing
  } cases[] = {
      {"the port's own IRQ", "", {{0x21, 0xEB}}, ""},
      {"another IRQ, twice",
       "",
       {{0x21, 0xDB}, {0x21, 0x5B}},
       "IRQ 5 was unmasked, but no COM port's UART drives it (COM1's drives IRQ 4): no interrupts will come "
       "from the port. The BBS's IRQ setting must match the port's wiring (irq= in TESSEL_COMn).\n"},
      {"a slave IRQ",
       "irq=10",
       {{0xA1, 0xF7}},
       "IRQ 11 was unmasked, but no COM port's UART drives it (COM1's drives IRQ 10)"},
      {"the board's timer and keyboard", "", {{0x21, 0xF8}}, ""},
      {"no COM port at all", nullptr, {{0x21, 0xDB}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pc::MachineConfig config = baseConfig();
    config.reportsOnStandardError = true;
    // A null setting leaves COM1 without a line. The other cases attach a loopback line, so that
    // there is a UART to drive an IRQ.
    if (c.com1 != nullptr) {
      config.comPorts[0] = c.com1;
      config.comLines[0] = std::make_shared<pc::LoopbackLine>();
    }
    // The reset comes before the capture, so that only what the mask writes cause is compared.
    pc::resetMachine(config);
    ::testing::internal::CaptureStderr();
    for (const auto& [port, mask] : c.maskWrites) pc::outb(port, mask);
    std::string told = ::testing::internal::GetCapturedStderr();
    if (*c.told == '\0') {
      EXPECT_EQ(told, "");
    } else {
      EXPECT_EQ(told.rfind(c.told, 0), 0u) << told;
      EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    }
  }
}

// The lookup goes by the configured base, not by the port's number: COM2 has txburst but was moved
// to 0x3220, so asking at 0x2F8 finds nothing.
TEST_F(ComPortMachineTest, DriverLearnsTheTransmitBurstSettingByTheBaseAddress) {
  pc::MachineConfig config = baseConfig();
  config.comPorts[0] = "txburst";
  config.comLines[0] = std::make_shared<pc::LoopbackLine>();
  config.comPorts[1] = "base=0x3220,txburst";
  config.comLines[1] = std::make_shared<pc::LoopbackLine>();
  config.comLines[2] = std::make_shared<pc::LoopbackLine>();
  pc::resetMachine(config);
  EXPECT_TRUE(pc::transmitBurstConfigured(0x3F8));
  EXPECT_TRUE(pc::transmitBurstConfigured(0x3220));
  EXPECT_FALSE(pc::transmitBurstConfigured(0x2F8)) << "COM2 is not at its standard address";
  EXPECT_FALSE(pc::transmitBurstConfigured(0x3E8)) << "COM3 has no txburst";
  EXPECT_FALSE(pc::transmitBurstConfigured(0x2E8)) << "no COM4";
}

// Some PS/2 models carry the model byte 0xFC too, so the byte alone does not settle it. The call
// for the configuration table (AH=C0h) must also fail, with carry set.
TEST_F(ComPortMachineTest, MachineIsAnAtNotAPs2) {
  pc::resetMachine(baseConfig());
  EXPECT_EQ(pc::peekByte(0xF000, 0xFFFE), 0xFC);
  pc::Registers regs;
  regs.ax = 0xC000;
  pc::cpu().interrupt(0x15, regs);
  EXPECT_TRUE(regs.carry());
}

class ComPortEnvironmentTest : public ComPortMachineTest {
 protected:
  void TearDown() override {
    unsetenv("TESSEL_COM2");
    ComPortMachineTest::TearDown();
  }
  // The envp handed over is empty, so the setting reaches fromProcess through the process
  // environment that setenv changes. That outlives a test, which is why TearDown unsets the
  // variable.
  static bool configure(pc::MachineConfig& config, std::string& error) {
    char program[] = "/doors/keldmor";
    char* argv[] = {program, nullptr};
    char* envp[] = {nullptr};
    return pc::MachineConfig::fromProcess(1, argv, envp, config, error);
  }
};

TEST_F(ComPortEnvironmentTest, VariableNamesTheLineAndTheChip) {
  setenv("TESSEL_COM2", "loopback,uart=8250", 1);
  pc::MachineConfig config;
  std::string error;
  ASSERT_TRUE(configure(config, error)) << error;
  EXPECT_EQ(config.comPorts[1], "loopback,uart=8250");
  ASSERT_NE(config.comLines[1], nullptr);
  config.console = pc::MachineConfig::ConsoleKind::headless;
  config.clock = pc::ClockConfig::virtualAt(1995, 3, 7, 17, 30, 5);
  pc::resetMachine(config);
  EXPECT_EQ(pc::comLine(1), config.comLines[1].get());
  // 0x2FF is COM2's base plus 7, the scratch register's place. Programs tell an 8250 from later
  // chips by writing there and reading back.
  pc::outb(0x2FF, 0x5A);
  EXPECT_EQ(pc::inb(0x2FF), 0xFF) << "an 8250B has no scratch register";
}

// The value "uart=16450" passes parseComPort, which accepts a setting without a line, but is
// refused here because the environment must name the line as well.
TEST_F(ComPortEnvironmentTest, MalformedSettingIsReportedWithItsVariable) {
  for (const char* value : {"loopback,uart=16551", "uart=16450", "nonsense:1"}) {
    setenv("TESSEL_COM2", value, 1);
    pc::MachineConfig config;
    std::string error;
    EXPECT_FALSE(configure(config, error)) << value;
    EXPECT_EQ(error.rfind("TESSEL_COM2: ", 0), 0u) << error;
  }
}

}  // namespace
