/*
 * Programs a UART's rate, framing and modem lines through its registers and reads them back. The
 * port record holds the settings and shadows of the registers: setLine restores line control from
 * its shadow, and getLine can answer from the record alone. Each table entry first sets the status
 * to success, so an earlier error does not survive the call.
 */
#include "comm/uart/line_settings.h"

#include "comm/comm_status.h"
#include "comm/hardware.h"
#include "comm/port_registry.h"
#include "comm/uart/uart_chip.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"

namespace comm::uart {

using namespace pc::uart_reg;

namespace {

// Bounds the wait in getLine: after this many reads it goes on even if the transmitter has not
// emptied.
constexpr int kTransmitterEmptyPolls = 30000;
// The line-control bits of each parity code.
constexpr uint8_t kParityLineControl[hw::parity::kSpace + 1] = {
    lcr::kParityNone, lcr::kParityOdd, lcr::kParityEven, lcr::kParityMark, lcr::kParitySpace};

// Data bits 5..8 become 0..3 in the low two bits, so 8 data bits without parity and with one stop
// bit give 3. The arguments must have passed validFraming, since parity indexes the table.
uint8_t lineControlBits(uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  return static_cast<uint8_t>(kParityLineControl[parity] | (dataBits - 5) | (stopBits == 2 ? lcr::kStb : 0));
}

// The parity code of the line-control bits; patterns without the parity
// bit itself (bit 3) read as none.
uint8_t parityOfLineControl(uint8_t lineControl) {
  // Starts at odd because none is the answer when no pattern matches.
  for (uint8_t code = hw::parity::kOdd; code <= hw::parity::kSpace; ++code)
    if ((lineControl & lcr::kParityBits) == kParityLineControl[code]) return code;
  return hw::parity::kNone;
}

bool validFraming(uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  return parity <= hw::parity::kSpace && dataBits >= 5 && dataBits <= 8 && (stopBits == 1 || stopBits == 2);
}

}  // namespace

// A baud of 0 keeps the present rate and changes the framing alone. Both checks come before the
// first register write, so a refused call leaves chip and record as they were.
bool setLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  setCommStatus(status::kSuccess);
  // The upper limit keeps the divisor at 1 or more.
  if (baud != 0 && (baud < 10 || baud > kDivisorBase)) {
    reportError(port, status::kBaudRange);
    return false;
  }
  if (!validFraming(parity, dataBits, stopBits)) {
    reportError(port, status::kInvalidArgument);
    return false;
  }
  uint16_t base = port->baseAddress;
  if (baud != 0) {
    uint16_t divisor = static_cast<uint16_t>(kDivisorBase / baud);
    // While DLAB is set, the data and interrupt-enable addresses reach the divisor instead. An
    // interrupt handler running in between would read or write the wrong register.
    bool flag = pc::disableInterrupts();
    pc::outb(base + kLcr, lcr::kDlab);
    pc::outb(base + kDll, static_cast<uint8_t>(divisor & 0xFF));
    pc::outb(base + kDlm, static_cast<uint8_t>(divisor >> 8));
    // Brings back the old framing and ends divisor access; the new framing follows below.
    pc::outb(base + kLcr, port->lineControlShadow);
    pc::restoreInterrupts(flag);
    port->baud = baud;
  }
  port->lineControlShadow = lineControlBits(parity, dataBits, stopBits);
  pc::outb(base + kLcr, port->lineControlShadow);
  port->parity = parity;
  port->dataBits = dataBits;
  port->stopBits = stopBits;
  if (baud != 0) refreshStatusShadows(port);
  return true;
}

void getLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware) {
  setCommStatus(status::kSuccess);
  if (fromHardware) {
    uint16_t base = port->baseAddress;
    bool flag = pc::disableInterrupts();
    for (int i = 0; i < kTransmitterEmptyPolls; ++i)
      if (pc::inb(base + kLsr) & lsr::kTemt) break;
    uint8_t lineControl = pc::inb(base + kLcr);
    pc::outb(base + kLcr, lineControl | lcr::kDlab);
    uint16_t divisor = static_cast<uint16_t>(pc::inb(base + kDll) | (pc::inb(base + kDlm) << 8));
    pc::outb(base + kLcr, lineControl);
    pc::restoreInterrupts(flag);
    // A zero divisor must not reach the division. The rate is the one the whole-number divisor
    // yields: a port set to two thirds of kDivisorBase has divisor 1 and reads back as
    // kDivisorBase.
    port->baud = divisor == 0 ? kDivisorBase : kDivisorBase / divisor;
    port->dataBits = static_cast<uint8_t>((lineControl & lcr::kWls) + 5);
    port->stopBits = (lineControl & lcr::kStb) ? 2 : 1;
    port->parity = parityOfLineControl(lineControl);
  }
  baud = port->baud;
  parity = port->parity;
  dataBits = port->dataBits;
  stopBits = port->stopBits;
}

void getModemControl(PortRecord* port, bool& dtr, bool& rts) {
  setCommStatus(status::kSuccess);
  port->modemControlShadow = pc::inb(port->baseAddress + kMcr);
  dtr = (port->modemControlShadow & mcr::kDtr) != 0;
  rts = (port->modemControlShadow & mcr::kRts) != 0;
}

// The zero byte times the break: once it has moved to the shift register the break bit goes on,
// and it goes off when the transmitter is wholly empty, about one character later. Interrupts stay
// off so that no handler slips another byte in between.
void sendBreak(PortRecord* port) {
  setCommStatus(status::kSuccess);
  uint16_t base = port->baseAddress;
  uint8_t lineControl = pc::inb(base + kLcr);
  bool flag = pc::disableInterrupts();
  waitLineStatus(base, lsr::kThre);
  pc::outb(base + kThr, 0);
  waitLineStatus(base, lsr::kThre);
  pc::outb(base + kLcr, lineControl | lcr::kSetBreak);
  waitLineStatus(base, lsr::kTemt);
  pc::outb(base + kLcr, lineControl);
  pc::restoreInterrupts(flag);
}
// Reading this register clears its error bits on the chip, so the shadow keeps what was seen.
uint8_t lineStatus(PortRecord* port) {
  setCommStatus(status::kSuccess);
  port->lineStatusShadow = pc::inb(port->baseAddress + kLsr);
  return port->lineStatusShadow;
}

// Answers from the shadow, because reading the chip's register would clear its change bits.
uint8_t modemStatus(PortRecord* port) {
  setCommStatus(status::kSuccess);
  return port->modemStatusShadow;
}
void setModemControl(PortRecord* port, bool dtr, bool rts) {
  setCommStatus(status::kSuccess);
  // On a PC, OUT2 lets the UART's interrupt through to the interrupt controller; without it an
  // interrupt-driven port would fall silent. The other bits, loopback included, are written as 0.
  port->modemControlShadow = static_cast<uint8_t>(mcr::kOut2 | (dtr ? mcr::kDtr : 0) | (rts ? mcr::kRts : 0));
  pc::outb(port->baseAddress + kMcr, port->modemControlShadow);
}
}  // namespace comm::uart
