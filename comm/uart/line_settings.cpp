#include "comm/uart/line_settings.h"

#include "comm/comm_status.h"
#include "comm/hardware.h"
#include "comm/port_registry.h"
#include "comm/uart/uart_chip.h"
#include "pc/chips/cpu.h"
#include "pc/io/io.h"

namespace comm::uart {

using namespace hw;

namespace {

constexpr int kTransmitterEmptyPolls = 30000;

uint8_t lineControlBits(uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  return static_cast<uint8_t>(kParityLineControl[parity] | (dataBits - 5) |
                              (stopBits == 2 ? lcr::kTwoStopBits : 0));
}

// The parity code of the line-control bits; patterns without the parity
// bit itself (bit 3) read as none.
uint8_t parityOfLineControl(uint8_t lineControl) {
  for (uint8_t code = hw::parity::kOdd; code <= hw::parity::kSpace; ++code)
    if ((lineControl & lcr::kParity) == kParityLineControl[code]) return code;
  return hw::parity::kNone;
}

bool validFraming(uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  return parity <= hw::parity::kSpace && dataBits >= 5 && dataBits <= 8 && (stopBits == 1 || stopBits == 2);
}

}  // namespace

bool setLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
  setCommStatus(status::kSuccess);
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
    bool flag = pc::disableInterrupts();
    pc::outb(base + reg::kLineControl, lcr::kDivisorLatch);
    pc::outb(base + reg::kData, static_cast<uint8_t>(divisor & 0xFF));
    pc::outb(base + reg::kInterruptEnable, static_cast<uint8_t>(divisor >> 8));
    pc::outb(base + reg::kLineControl, port->lineControlShadow);
    pc::restoreInterrupts(flag);
    port->baud = baud;
  }
  port->lineControlShadow = lineControlBits(parity, dataBits, stopBits);
  pc::outb(base + reg::kLineControl, port->lineControlShadow);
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
      if (pc::inb(base + reg::kLineStatus) & lsr::kTransmitterEmpty) break;
    uint8_t lineControl = pc::inb(base + reg::kLineControl);
    pc::outb(base + reg::kLineControl, lineControl | lcr::kDivisorLatch);
    uint16_t divisor =
        static_cast<uint16_t>(pc::inb(base + reg::kData) | (pc::inb(base + reg::kInterruptEnable) << 8));
    pc::outb(base + reg::kLineControl, lineControl);
    pc::restoreInterrupts(flag);
    port->baud = divisor == 0 ? kDivisorBase : kDivisorBase / divisor;
    port->dataBits = static_cast<uint8_t>((lineControl & lcr::kWordLength) + 5);
    port->stopBits = (lineControl & lcr::kTwoStopBits) ? 2 : 1;
    port->parity = parityOfLineControl(lineControl);
  }
  baud = port->baud;
  parity = port->parity;
  dataBits = port->dataBits;
  stopBits = port->stopBits;
}

void getModemControl(PortRecord* port, bool& dtr, bool& rts) {
  setCommStatus(status::kSuccess);
  port->modemControlShadow = pc::inb(port->baseAddress + reg::kModemControl);
  dtr = (port->modemControlShadow & mcr::kDtr) != 0;
  rts = (port->modemControlShadow & mcr::kRts) != 0;
}

void sendBreak(PortRecord* port) {
  setCommStatus(status::kSuccess);
  uint16_t base = port->baseAddress;
  uint8_t lineControl = pc::inb(base + reg::kLineControl);
  bool flag = pc::disableInterrupts();
  waitLineStatus(base, lsr::kHoldingEmpty);
  pc::outb(base + reg::kData, 0);
  waitLineStatus(base, lsr::kHoldingEmpty);
  pc::outb(base + reg::kLineControl, lineControl | lcr::kBreak);
  waitLineStatus(base, lsr::kTransmitterEmpty);
  pc::outb(base + reg::kLineControl, lineControl);
  pc::restoreInterrupts(flag);
}
uint8_t lineStatus(PortRecord* port) {
  setCommStatus(status::kSuccess);
  port->lineStatusShadow = pc::inb(port->baseAddress + reg::kLineStatus);
  return port->lineStatusShadow;
}

uint8_t modemStatus(PortRecord* port) {
  setCommStatus(status::kSuccess);
  return port->modemStatusShadow;
}
void setModemControl(PortRecord* port, bool dtr, bool rts) {
  setCommStatus(status::kSuccess);
  port->modemControlShadow = static_cast<uint8_t>(mcr::kOut2 | (dtr ? mcr::kDtr : 0) | (rts ? mcr::kRts : 0));
  pc::outb(port->baseAddress + reg::kModemControl, port->modemControlShadow);
}
}  // namespace comm::uart
