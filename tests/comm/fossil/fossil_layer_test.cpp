// The FOSSIL layer against the machine's FOSSIL driver on int 14h, with a
// loopback line on driver port 0 (COM1) and nothing on the others; and,
// for answers that driver never gives, against a scripted one.
#include "comm/fossil/fossil_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "machine_harness.h"
#include "pc/board/power_on.h"
#include "pc/chips/memory.h"
#include "pc/io/io.h"
#include "pc/runtime/runtime.h"
#include "resident_fossil.h"

namespace {

using comm::PortRecord;
namespace option = comm::option;
namespace status = comm::status;

comm::DeviceLayer& layer() { return comm::deviceLayer(); }

// Gives each test a fresh machine with the registry and the FOSSIL layer initialised, but no
// driver: a test installs the resident one or sets a scripted one on the vector before it opens a
// port.
class FossilLayerTest : public ::testing::Test {
 protected:
  FossilLayerTest() {
    support::startTestMachine();
    comm::initPortRegistry();
    comm::initFossilLayer();
  }
  ~FossilLayerTest() override {
    // Ports go before the driver and the machine they depend on. The slot is taken by reference
    // because the close procedure clears the pointer it is handed.
    for (auto& slot : comm::portSlots())
      if (slot != nullptr) slot->closeProc(slot);
    resident.reset();
    pc::shutDownMachine();
  }

  // The driver resident, serving the line on port 0.
  void installDriver() { resident = std::make_unique<support::ResidentFossil>(lines()); }
  // Only driver port 0 gets a line; the seven null entries are what the "nothing attached" case
  // opens.
  std::array<std::shared_ptr<pc::LoopbackLine>, 8> lines() { return {line}; }

  // A failed open is reported but does not stop the test, and null comes back; callers that read
  // the record straight away assert on it first.
  PortRecord* open(uint8_t portNumber = 0) {
    PortRecord* port = nullptr;
    EXPECT_TRUE(layer().openPort(port, portNumber, 5000, 5000)) << "status " << comm::getCommStatus();
    return port;
  }
  PortRecord* openWithDriver() {
    installDriver();
    return open();
  }
  // Fills the driver's output buffer while the line takes nothing.
  void fillOutput(PortRecord* port) {
    // With the waiting transmit on, a putChar into a full buffer would block, so it is off while
    // filling. It is on at return whatever it was before: a test that wants refusals must clear it
    // again after this call.
    line->setOutputLimit(0);
    comm::clearOptions(port, option::kFossilWaitingSend);
    while (layer().transmitReady(port)) layer().putChar(port, 'o');
    comm::setOptions(port, option::kFossilWaitingSend);
  }
  pc::Registers last(uint8_t function) { return resident->lastCall(function); }

  std::shared_ptr<pc::LoopbackLine> line = std::make_shared<pc::LoopbackLine>();
  std::unique_ptr<support::ResidentFossil> resident;
};

// --- Opening and closing --------------------------------------------------

TEST_F(FossilLayerTest, OpenInitialisesTheDriverAndKeepsItsRate) {
  PortRecord* port = openWithDriver();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(last(0x04).bx, 0);
  EXPECT_EQ(port->slotNumber, 9);
  EXPECT_EQ(comm::portSlots()[9], port);
  EXPECT_EQ(port->options, 0xA077);
  EXPECT_FALSE(port->ownBuffers);
  // The 5000 asked for at the open leaves no trace: the buffers are the driver's, so the record
  // shows 65535 for both sizes.
  EXPECT_EQ(port->inSize, 65535);
  EXPECT_EQ(port->outSize, 65535);
  EXPECT_EQ(port->outCount, 0);
  EXPECT_EQ(port->baud, 38400);  // the driver's rate, read from its information
  EXPECT_EQ(port->parity, 0);
  EXPECT_EQ(port->dataBits, 8);
  EXPECT_EQ(port->stopBits, 1);
  EXPECT_EQ(port->closeProc, layer().closePort);
}

TEST_F(FossilLayerTest, OpenFailsWhereNoDriverAnswers) {
  struct Case {
    const char* name;
    bool driver;
    uint8_t portNumber;
  };
  // The order matters: the driver stays resident once installed, so the case without one has to
  // come first.
  for (const Case& c : {Case{"no driver resident", false, 0}, Case{"nothing attached", true, 1},
                        Case{"beyond the driver's ports", true, 9}}) {
    SCOPED_TRACE(c.name);
    if (c.driver && !resident) installDriver();
    // A non-null start value tells an untouched reference from one the failed open set to null.
    PortRecord marker;
    PortRecord* port = &marker;
    EXPECT_FALSE(layer().openPort(port, c.portNumber, 5000, 5000));
    EXPECT_EQ(comm::getCommStatus(), status::kNoFossil);
    EXPECT_EQ(port, &marker);  // the reference stays as it was
    for (PortRecord* slot : comm::portSlots()) EXPECT_EQ(slot, nullptr);
  }
}

TEST_F(FossilLayerTest, PortsTakeSlotsNineToThirtySix) {
  installDriver();
  std::vector<PortRecord*> ports;
  // All 28 opens name driver port 0, so the slots run out and not the driver's ports; the layer
  // does not refuse a port that is already open.
  for (int slot = 9; slot <= 36; ++slot) {
    ports.push_back(open());
    ASSERT_EQ(ports.back()->slotNumber, slot);
  }
  PortRecord* none = nullptr;
  EXPECT_FALSE(layer().openPort(none, 0, 5000, 5000));
  EXPECT_EQ(comm::getCommStatus(), status::kNoFreeSlot);
  EXPECT_EQ(none, nullptr);
  // ports[3] holds slot 9 + 3 = 12, a gap in the middle, so the next open shows that the search
  // starts from the bottom.
  layer().closePort(ports[3]);
  EXPECT_EQ(open()->slotNumber, 12);  // the lowest free slot again
}

TEST_F(FossilLayerTest, CloseMakesNoDriverCallAndLeavesTheLineUp) {
  PortRecord* port = openWithDriver();
  resident->forgetCalls();
  layer().closePort(port);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(comm::portSlots()[9], nullptr);
  EXPECT_TRUE(resident->calls().empty());
  EXPECT_TRUE(line->dtr());
  EXPECT_EQ(line->hangUps(), 0);
  // A status other than 0 beforehand shows that closing an empty reference still resets it.
  comm::setCommStatus(1);
  layer().closePort(port);  // an empty reference: nothing
  EXPECT_EQ(comm::getCommStatus(), 0);

  // A port left open is closed by the registry's exit procedure, which
  // hands the slot itself to the close (the record is released: the leak
  // check would tell).
  open();
  // Called directly, without the runner's step of clearing the installed procedure first.
  pc::exitProcedure()();
  EXPECT_EQ(comm::portSlots()[9], nullptr);
  EXPECT_TRUE(resident->calls().size() == 2 && resident->calls()[1].ah() == 0x1B);  // the open's: 04h, 1Bh
}

// --- Line settings --------------------------------------------------------

TEST_F(FossilLayerTest, SetLineSendsTheLineParameterByte) {
  struct Case {
    int32_t baud;
    uint8_t parity, dataBits, stopBits;
    uint16_t status;
    int al;  // the byte sent; -1: no call
  };
  // The byte adds up data bits less 5, 4 for two stop bits, parity (0, 8 for 1, 24 for 2) and the
  // rate code times 32. For 300 baud, 7 bits, no parity and 2 stop bits that is 2 + 4 + 0 + 64 =
  // 70, 46h. The rows share one port, so their order counts: the baud 0 row takes its rate from
  // the row above it.
  const Case cases[] = {
      {9600, 2, 8, 1, 0, 0xFB},  // 3 + 0 + 24 + 224
      {300, 0, 7, 2, 0, 0x46},    {38400, 1, 8, 1, 0, 0x2B},   {19200, 0, 5, 1, 0, 0x00},
      {9605, 0, 8, 1, 0, 0xE3},  // told by baud div 10
      {0, 0, 7, 1, 0, 0xE2},     // baud 0: the record's rate (9605, code 7)
      {57600, 0, 8, 1, 8903, -1}, {115200, 0, 8, 1, 8903, -1}, {9600, 3, 8, 1, 8907, -1},
      {9600, 4, 8, 1, 8907, -1},  {9600, 0, 9, 1, 18904, -1},  {9600, 0, 8, 3, 18904, -1},
  };
  PortRecord* port = openWithDriver();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    resident->forgetCalls();
    const int32_t baudBefore = port->baud;
    const uint8_t parityBefore = port->parity;
    EXPECT_EQ(layer().setLine(port, c.baud, c.parity, c.dataBits, c.stopBits), c.status == 0);
    EXPECT_EQ(comm::getCommStatus(), c.status);
    // A refused setting must fail before the driver is called and leave the record as it was; the
    // read-back after the loop relies on that too.
    if (c.al < 0) {
      EXPECT_TRUE(resident->calls().empty());
      EXPECT_EQ(port->baud, baudBefore);
      EXPECT_EQ(port->parity, parityBefore);
      continue;
    }
    EXPECT_EQ(last(0x00).al(), c.al);
    EXPECT_EQ(port->baud, c.baud != 0 ? c.baud : baudBefore);
    EXPECT_EQ(port->dataBits, c.dataBits);
  }
  // Read back from the driver: its rate, and the framing taken as 8N1.
  int32_t baud;
  uint8_t parity, dataBits, stopBits;
  // The last argument chooses the source. False gives the record as the last accepted row left it,
  // 9605 and 7 bits; true asks the driver, which was sent only the code for 9600 and whose framing
  // is not read back, hence 8 bits.
  layer().getLine(port, baud, parity, dataBits, stopBits, false);
  EXPECT_EQ(baud, 9605);
  EXPECT_EQ(dataBits, 7);
  layer().getLine(port, baud, parity, dataBits, stopBits, true);
  EXPECT_EQ(baud, 9600);
  EXPECT_EQ(parity, 0);
  EXPECT_EQ(dataBits, 8);
  EXPECT_EQ(stopBits, 1);
  EXPECT_EQ(line->baud(), 9600u);
}

TEST_F(FossilLayerTest, OpenPortConfiguredReleasesThePortWhenTheLineIsRefused) {
  installDriver();
  PortRecord* port = nullptr;
  // The rate is refused after the port has been opened, so the slot must be given back and the
  // reference must end as null.
  EXPECT_FALSE(layer().openPortConfigured(port, 0, 57600, 0, 8, 1, 5000, 5000, 0x0005));
  EXPECT_EQ(comm::getCommStatus(), status::kFossilBaud);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(comm::portSlots()[9], nullptr);

  EXPECT_TRUE(layer().openPortConfigured(port, 0, 2400, 0, 8, 1, 5000, 5000, 0x1005));
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->options, 0x0005);  // the argument, without the protected bit
  EXPECT_EQ(line->baud(), 2400u);
}

// --- Modem lines and what the layer does not offer -----------------------

TEST_F(FossilLayerTest, DtrGoesToTheDriverAndRtsIsOnlyRecorded) {
  PortRecord* port = openWithDriver();
  // The shadow keeps DTR in bit 0 and RTS in bit 1: DTR off with RTS on gives 02h, the reverse
  // 01h. In the second call the line's RTS stays up although the shadow records it as down.
  layer().setModemControl(port, false, true);
  EXPECT_EQ(last(0x06).al(), 0);
  EXPECT_FALSE(line->dtr());
  EXPECT_EQ(port->modemControlShadow, 0x02);
  layer().setModemControl(port, true, false);
  EXPECT_TRUE(line->dtr());
  EXPECT_TRUE(line->rts());  // the driver's flow control keeps RTS
  EXPECT_EQ(port->modemControlShadow, 0x01);
}

TEST_F(FossilLayerTest, OperationsNotOfferedReport18911) {
  PortRecord* port = openWithDriver();
  resident->forgetCalls();
  bool dtr = false, rts = false;
  comm::UartSavedState saved;
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"getModemControl", [&] { layer().getModemControl(port, dtr, rts); }},
      {"sendBreak", [&] { layer().sendBreak(port); }},
      {"setFlowChars", [&] { layer().setFlowChars(port, 1, 2, true); }},
  };
  for (bool strip : {false, true}) {
    // Stripping takes the 10000 off the reported status: 18911 becomes 8911.
    port->stripErrorClass = strip;
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(std::string(name) + (strip ? ", stripped" : ""));
      operation();
      EXPECT_EQ(comm::getCommStatus(), strip ? 8911 : 18911);
    }
  }
  // Both started as false, so getModemControl sets them to true even while it reports that it is
  // not offered.
  EXPECT_TRUE(dtr && rts);
  port->stripErrorClass = true;
  // This call takes no port record, so the strip flag set on the port cannot affect it and the
  // full 18911 stands.
  layer().setPortResources(0, 0x3F8, 4, 0x0C);  // set directly, not reported
  EXPECT_EQ(comm::getCommStatus(), 18911);
  // Suspending around a shell does nothing here.
  layer().deactivatePort(port, true);
  layer().savePortState(port, saved);
  layer().restorePortState(port, saved);
  layer().activatePort(port, true);
  EXPECT_EQ(comm::getCommStatus(), 0);
  // Nothing has been forgotten since the start of the test, so this covers the refused operations
  // as well as the four suspend and restore calls.
  EXPECT_TRUE(resident->calls().empty());
}

// --- Reading --------------------------------------------------------------

TEST_F(FossilLayerTest, GetCharAndPeekChar) {
  PortRecord* port = openWithDriver();
  uint8_t ch = 0;
  layer().getChar(port, ch);
  EXPECT_EQ(comm::getCommStatus(), 12922);
  EXPECT_EQ(ch, 255);
  // A known value tells the two apart on an empty buffer: getChar stores 255, peekChar leaves the
  // caller's byte alone.
  ch = 'q';
  layer().peekChar(port, ch, 1);
  EXPECT_EQ(comm::getCommStatus(), 12922);
  EXPECT_EQ(ch, 'q');  // unchanged

  line->peerSends("AB");
  // The status call lets the driver take the bytes from the line and refreshes the shadows: bit 0
  // of the line status says that input waits, bit 7 of the modem status that there is a carrier.
  EXPECT_TRUE(layer().charReady(port));
  EXPECT_EQ(port->lineStatusShadow & 0x01, 0x01);
  EXPECT_EQ(port->modemStatusShadow & 0x80, 0x80);
  layer().peekChar(port, ch, 2);
  EXPECT_EQ(comm::getCommStatus(), 18904);  // only the next character shows
  EXPECT_EQ(ch, 255);
  // So peekCharWait serves only the next one, though two wait.
  ch = 'q';
  comm::peekCharWait(port, ch, 2, 18);
  EXPECT_EQ(comm::getCommStatus(), 18904);
  layer().peekChar(port, ch, 1);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(ch, 'A');
  layer().getChar(port, ch);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(ch, 'A');
  EXPECT_EQ(port->lineStatusShadow & 0x01, 0x01);  // B waits
  comm::peekCharWait(port, ch, 1, 18);
  EXPECT_EQ(ch, 'B');
}

TEST_F(FossilLayerTest, FlushesPurgeTheDriversBuffers) {
  PortRecord* port = openWithDriver();
  line->peerSends("abc");
  fillOutput(port);
  ASSERT_TRUE(layer().charReady(port));
  comm::flushInput(port);
  EXPECT_FALSE(layer().charReady(port));
  // Still full after the input flush, which shows that the two directions are purged separately.
  EXPECT_EQ(comm::outputFree(port), 0);
  comm::flushOutput(port);
  // An empty buffer reads as 65535, not as its size, because the default options do not ask for
  // exact counts.
  EXPECT_EQ(comm::outputFree(port), 65535);
  EXPECT_TRUE(comm::transmitterEmpty(port));
}

// --- Writing --------------------------------------------------------------

TEST_F(FossilLayerTest, PutCharWaitsWithTheDefaultOptionsAndNotWithout) {
  PortRecord* port = openWithDriver();
  layer().putChar(port, 'w');
  // The option picks the driver function: 01h waits for room, 0Bh returns at once and may refuse.
  EXPECT_EQ(last(0x01).al(), 'w');
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(port->modemStatusShadow & 0x80, 0x80);
  EXPECT_EQ(line->takeSent(), "w");

  comm::clearOptions(port, option::kFossilWaitingSend);
  layer().putChar(port, 'n');
  EXPECT_EQ(last(0x0B).al(), 'n');
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(line->takeSent(), "n");
  fillOutput(port);
  // fillOutput() has switched the waiting transmit back on; without this the next putChar would
  // block on the full buffer.
  comm::clearOptions(port, option::kFossilWaitingSend);
  const uint8_t shadow = port->modemStatusShadow;
  layer().putChar(port, 'x');
  EXPECT_EQ(comm::getCommStatus(), 12921);  // the driver refused it
  EXPECT_EQ(port->modemStatusShadow, shadow);
}

// The blocking transmit returns when the line drops while it waits for
// room: the shadows then show no carrier.
TEST_F(FossilLayerTest, AWaitingPutCharReturnsWhenTheLineDrops) {
  PortRecord* port = openWithDriver();
  fillOutput(port);
  // The drop is scheduled on the machine's clock, half a second ahead, because putChar does not
  // return to the test while it waits.
  line->dropCarrierAt(pc::clock().localMicros() + 500000);
  layer().putChar(port, 'x');
  // The status is 0 although the character found no room; the loss shows only in the shadows, so a
  // caller has to look there.
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(port->modemStatusShadow & 0x80, 0);
  EXPECT_EQ(port->lineStatusShadow & 0x80, 0x80);  // timed out
  EXPECT_FALSE(comm::carrierDetected(port));
}

TEST_F(FossilLayerTest, DrainOutputReturnsAtOnce) {
  PortRecord* port = openWithDriver();
  fillOutput(port);
  comm::drainOutput(port, 1000);
  EXPECT_EQ(comm::getCommStatus(), 0);  // it did not wait for the held output
  // The record's own count stays 0 while the driver holds a full buffer, as the transmitter check
  // after it confirms.
  EXPECT_EQ(port->outCount, 0);
  EXPECT_FALSE(comm::transmitterEmpty(port));
}

// --- Flow control ---------------------------------------------------------

TEST_F(FossilLayerTest, FlowControlSettingsReachTheDriver) {
  PortRecord* port = openWithDriver();
  struct Step {
    const char* name;
    std::function<void()> call;
    int al;  // the flow bits sent; -1: no call
    uint16_t status;
    uint8_t hardwareState, softwareState;
  };
  // The steps build on one another, since a change to one kind of flow sends the byte for both.
  // Bit 1 is RTS/CTS, bit 0 obeying XOFF and bit 3 sending it: software both ways on top of
  // hardware gives 01h + 08h + 02h = 0Bh, and hardware off then leaves 09h. Hardware flow needs
  // both 02h and 08h in its argument; with one of them missing it is refused before a driver call.
  const Step steps[] = {
      {"hardware without CTS", [&] { layer().setHardwareFlow(port, true, 4000, 500, 0x02); }, -1, 8904, 0, 0},
      {"hardware without RTS", [&] { layer().setHardwareFlow(port, true, 4000, 500, 0x08); }, -1, 8904, 0, 0},
      {"hardware", [&] { comm::enableHardwareFlow(port, 4000, 500, 0x0A); }, 0x02, 0, 1, 0},
      {"software both ways", [&] { layer().setSoftwareFlow(port, true, 100, 50, 0x03); }, 0x0B, 0, 1, 1},
      {"hardware off", [&] { layer().setHardwareFlow(port, false, 0, 0, 0); }, 0x09, 0, 0, 1},
      {"software obeying only", [&] { layer().setSoftwareFlow(port, true, 100, 50, 0x02); }, 0x01, 0, 0, 1},
      {"hardware again", [&] { layer().setHardwareFlow(port, true, 0, 0, 0x0A); }, 0x03, 0, 1, 1},
      {"software off", [&] { layer().setSoftwareFlow(port, false, 0, 0, 0x03); }, 0x02, 0, 1, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    resident->forgetCalls();
    step.call();
    EXPECT_EQ(comm::getCommStatus(), step.status);
    if (step.al < 0)
      EXPECT_TRUE(resident->calls().empty());
    else
      EXPECT_EQ(last(0x0F).al(), step.al);
    EXPECT_EQ(layer().hardwareFlowState(port), step.hardwareState);
    EXPECT_EQ(layer().softwareFlowState(port), step.softwareState);
  }
}

// A caller floods input while the door reads nothing: RTS/CTS, as the port
// start-up sets it, holds the caller; then every byte is read in order.
TEST_F(FossilLayerTest, FloodedInputIsHeldAndNothingIsLost) {
  PortRecord* port = openWithDriver();
  comm::enableHardwareFlow(port, 4000, 500, 0x0A);
  std::string sent;
  // The values repeat every 251 bytes, which does not divide a power-of-two buffer, so a lost or
  // doubled stretch shows as a mismatch.
  for (int i = 0; i < 20000; ++i) sent += static_cast<char>(i * 7 % 251);
  line->peerSends(sent);
  for (int i = 0; i < 20; ++i) layer().charReady(port);
  EXPECT_FALSE(line->rts());
  // What the driver does not hold is still on the line; a byte dropped on the way would break this
  // sum.
  EXPECT_EQ(line->unread(), sent.size() - comm::inputCount(port));

  std::string got;
  uint8_t ch;
  // Each read makes room, the driver lets the caller go on once it is low enough, and the loop
  // ends when neither the driver nor the line has more to give.
  while (layer().charReady(port)) {
    layer().getChar(port, ch);
    ASSERT_EQ(comm::getCommStatus(), 0);
    got += static_cast<char>(ch);
  }
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(line->rts());
}

// --- Buffer status, from a scripted driver ---------------------------------

// Answers 04h with the signature and 1Bh with the record it is given.
struct ScriptedDriver {
  // The state is static because the vector takes a plain function with no object behind it. It
  // outlives a test, so a test sets what it needs and clears the answers it added.
  static inline uint16_t inputSize = 0, inputFree = 0, outputSize = 0, outputFree = 0;
  static inline std::map<uint8_t, uint16_t> answers;  // AX by function, for the others
  static void entry(pc::Registers& regs) {
    if (regs.ah() == 0x04) {
      regs.ax = 0x1954;
    } else if (regs.ah() == 0x1B) {
      uint8_t record[19] = {19, 0, 5, 1};
      // The record's words are stored low byte first, as the PC reads them.
      auto put = [&](int at, uint16_t value) {
        record[at] = static_cast<uint8_t>(value);
        record[at + 1] = static_cast<uint8_t>(value >> 8);
      };
      put(8, inputSize), put(10, inputFree), put(12, outputSize), put(14, outputFree);
      // The rate code sits in the top three bits, as in the line parameter byte: E3h shifted right
      // by 5 is 7, for 9600.
      record[18] = 0xE3;
      std::memcpy(pc::realMemory() + pc::linear(regs.es, regs.di), record, std::min<uint16_t>(regs.cx, 19));
      regs.ax = std::min<uint16_t>(regs.cx, 19);
    } else if (auto answer = answers.find(regs.ah()); answer != answers.end()) {
      // A function without an answer leaves AX as the caller set it, which is how a driver that
      // ignores a request looks.
      regs.ax = answer->second;
    }
  }
};

TEST_F(FossilLayerTest, BufferStatusReadsTheDriversRecord) {
  struct Case {
    const char* name;
    uint16_t options;
    uint16_t outputSize, outputFree;
    uint16_t outFree, outUsed;
  };
  // Option bit 8000h lets a single byte in use count as none, and 4000h asks for exact free
  // counts. Without 4000h the free count is 65535 above 90 percent and 0 otherwise, the percentage
  // cut to a whole number: 932 of 1024 gives 91 and passes, 923 gives 90 and does not. The case
  // with 64000 free needs more than 16 bits for that product, and the one without a buffer must
  // not divide by its size.
  const Case cases[] = {
      {"one byte in use counts as empty", 0xA077, 1024, 1023, 65535, 0},
      {"more than 90% free", 0xA077, 1024, 932, 65535, 92},
      {"90% free", 0xA077, 1024, 923, 0, 101},
      {"empty", 0xA077, 1024, 1024, 65535, 0},
      {"full", 0xA077, 1024, 0, 0, 1024},
      {"no buffer", 0xA077, 0, 0, 0, 0},
      {"a large buffer's share does not wrap", 0xA077, 65000, 64000, 65535, 1000},
      {"exact, one byte in use counts as empty", 0xE077, 1024, 1023, 1024, 0},
      {"exact", 0xE077, 1024, 1000, 1000, 24},
      {"exact, one byte in use counts", 0x6077, 1024, 1023, 1023, 1},
      {"one byte in use counts", 0x2077, 1024, 1023, 65535, 1},
  };
  // Set before the open, which already asks this driver for its signature and its record.
  pc::cpu().setVector(0x14, ScriptedDriver::entry);
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->baud, 9600);  // rate code 7 in the record
  ScriptedDriver::inputSize = 4096;
  ScriptedDriver::inputFree = 4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port->options = c.options;
    ScriptedDriver::outputSize = c.outputSize;
    ScriptedDriver::outputFree = c.outputFree;
    uint16_t inFree, outFree, inUsed, outUsed;
    layer().bufferStatus(port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(comm::getCommStatus(), 0);
    // The input side is reported exactly, 4000 free and 4096 - 4000 = 96 in use, whatever the
    // options say about output.
    EXPECT_EQ(inFree, 4000);
    EXPECT_EQ(inUsed, 96);
    EXPECT_EQ(outFree, c.outFree);
    EXPECT_EQ(outUsed, c.outUsed);
  }
}

// Answers the machine's driver never gives: line settings it ignores, and
// a receive that fails although a character was said to wait.
TEST_F(FossilLayerTest, ADriverThatFailsIsReported) {
  pc::cpu().setVector(0x14, ScriptedDriver::entry);
  // The status answer has 61h in AH, whose bit 0 says that a character waits, so getChar goes on
  // to the receive; there FFFFh stands for failure.
  ScriptedDriver::answers = {{0x03, 0x6188}, {0x02, 0xFFFF}};
  PortRecord* port = open();
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(layer().setLine(port, 2400, 0, 8, 1));  // 00h comes back unchanged
  EXPECT_EQ(comm::getCommStatus(), 8900);
  EXPECT_EQ(port->baud, 9600);
  uint8_t ch = 0;
  layer().getChar(port, ch);
  // 12923 is kept apart from 12922, nothing waiting: here the status had promised a character.
  EXPECT_EQ(comm::getCommStatus(), 12923);
  EXPECT_EQ(ch, 255);
  ScriptedDriver::answers = {{0x03, 0x6188}, {0x02, 0x0641}};  // AH 06h: not all three bits
  layer().getChar(port, ch);
  EXPECT_EQ(comm::getCommStatus(), 0);
  EXPECT_EQ(ch, 'A');
  // The shadow comes from AH of the receive, 06h, and no longer from the status request's 61h.
  EXPECT_EQ(port->lineStatusShadow, 0x06);
  // The answers are static and would otherwise reach the next test that uses this driver.
  ScriptedDriver::answers.clear();
}

}  // namespace
