#include "pc/chips/uart.h"

#include <algorithm>
#include <cstring>

#include "pc/lines/line.h"

namespace pc {

using namespace uart_bits;

namespace {

// LCR
constexpr uint8_t kBreak = 0x40;
constexpr uint8_t kFraming = 0x3F;
// MCR
constexpr uint8_t kDtr = 0x01;
constexpr uint8_t kRts = 0x02;
constexpr uint8_t kOut1 = 0x04;
// LSR
constexpr uint8_t kOverrun = 0x02;
// MSR: the line's modem lines in their places, and their changes
using modem_line::kCts, modem_line::kDsr, modem_line::kRi, modem_line::kDcd;
constexpr uint8_t kDeltaCts = 0x01, kDeltaDsr = 0x02, kTrailingRi = 0x04, kDeltaDcd = 0x08;
constexpr uint8_t kDeltas = 0x0F;
// IER
constexpr uint8_t kReceivedDataEnable = 0x01, kThrEmptyEnable = 0x02, kLineStatusEnable = 0x04,
                  kModemStatusEnable = 0x08;

constexpr uint8_t kFifoSize = 16;
constexpr uint8_t kTriggerLevels[4] = {1, 4, 8, 14};
constexpr uint32_t kDivisorBase = 115200;

// In loopback the modem control outputs come back as the status inputs.
uint8_t loopbackStatusOf(uint8_t mcr) {
  return static_cast<uint8_t>((mcr & kDtr ? kDsr : 0) | (mcr & kRts ? kCts : 0) | (mcr & kOut1 ? kRi : 0) |
                              (mcr & kOut2 ? kDcd : 0));
}

// Parity code from LCR bits 3..5: 0 none, 1 odd, 2 even, 3 mark, 4 space.
uint8_t parityOf(uint8_t lcr) {
  switch ((lcr >> 3) & 7) {
    case 1: return 1;
    case 3: return 2;
    case 5: return 3;
    case 7: return 4;
    default: return 0;
  }
}

}  // namespace

Uart::Uart(UartType type, Line& line) : type_(type), line_(line) {
  putLineControlsOnLine();
  msr_ = line_.modemLines();
}

// The handlers change the interrupt sources; what is pending and the
// interrupt line follow from them. The hot registers' handlers are in line
// in the header; read() and write() there take them before these switches.
uint8_t Uart::readRegister(uint8_t offset) {
  bool latch = lcr_ & kDivisorLatch;
  switch (offset) {
    case 0: return latch ? static_cast<uint8_t>(divisor_) : readReceiver();
    case 1: return latch ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    case 2: return readInterruptId();
    case 3: return lcr_;
    case 4: return mcr_;
    case 5: return readLineStatus();
    case 6: return readModemStatus();
    default: return type_ == UartType::k8250B ? 0xFF : scratch_;  // +7, scratch
  }
}

void Uart::writeRegister(uint8_t offset, uint8_t value) {
  bool latch = lcr_ & kDivisorLatch;
  switch (offset) {
    case 0:
      if (!latch) {
        loopback() ? loopBack(value) : writeTransmitter(value);
      } else {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        lineSettingsChanged_ = true;
      }
      break;
    case 1:
      if (!latch) {
        writeInterruptEnable(value);
      } else {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        lineSettingsChanged_ = true;
      }
      break;
    case 2: writeFifoControl(value); break;
    case 3: writeLineControl(value); break;
    case 4: writeModemControl(value); break;
    case 7:
      if (type_ != UartType::k8250B) scratch_ = value;
      break;
    default: break;  // LSR and MSR writes are for factory testing
  }
}

void Uart::loopBack(uint8_t value) {
  receive(value);
  setSource(kThrEmptyBit, held_.empty());
}

void Uart::transmitHeld() {
  if (!loopback()) sendHeld();
}

bool Uart::service() {
  if (!loopback()) {
    line_.flush();
    sendHeld();
  }
  bool took = takeInput();
  if (!loopback()) setModemStatus(line_.modemLines());
  return took;
}

bool Uart::wantsInput() const { return !loopback() && (mcr_ & kRts) && received_.size() < capacity_; }

bool Uart::serviceDue() {
  if (wantsInput() && line_.readable()) {
    lineHolds_ = true;
    followRefill();
    return true;
  }
  return fifoWorks() && !received_.empty() && !(sources_ & kTimeoutBit);
}

uint8_t Uart::readModemStatus() {
  uint8_t status = msr_;
  if (msr_ & kDeltas) {
    msr_ &= static_cast<uint8_t>(~kDeltas);
    setSource(kModemStatusBit, false);
  }
  return status;
}

void Uart::writeInterruptEnable(uint8_t value) {
  value &= 0x0F;
  if (value == ier_) return;
  // Enabling the THR-empty source while THR is empty raises it at once.
  if ((value & kThrEmptyEnable) && !(ier_ & kThrEmptyEnable) && held_.empty()) setSource(kThrEmptyBit, true);
  ier_ = value;
  enabled_ = static_cast<uint8_t>(kNoSourceBit | (value & kLineStatusEnable ? kLineStatusBit : 0) |
                                  (value & kReceivedDataEnable ? kReceivedDataBit | kTimeoutBit : 0) |
                                  (value & kThrEmptyEnable ? kThrEmptyBit : 0) |
                                  (value & kModemStatusEnable ? kModemStatusBit : 0));
  followLineSources();
}

void Uart::writeFifoControl(uint8_t value) {
  if (type_ == UartType::k8250B || type_ == UartType::k16450) return;
  bool enable = value & 0x01;
  if (type_ == UartType::k16550) {
    fifoEnabled_ = enable;
    fifoBits_ = enable ? 0x80 : 0x00;
    return;
  }
  if (enable != fifoEnabled_) {  // switching the FIFOs on or off empties them
    clearReceiveFifo();
    clearTransmitFifo();
    fifoEnabled_ = enable;
    fifoBits_ = enable ? 0xC0 : 0x00;
  }
  capacity_ = enable ? kFifoSize : 1;
  receiveTrigger_ = enable ? kTriggerLevels[value >> 6] : 1;
  if (enable && (value & 0x02)) resetReceiver();
  if (enable && (value & 0x04)) clearTransmitFifo();
  followReceivedLevel();
}

void Uart::writeLineControl(uint8_t value) {
  if ((value & kBreak) && !(lcr_ & kBreak) && !loopback()) line_.sendBreak();
  if ((value ^ lcr_) & kFraming) lineSettingsChanged_ = true;
  lcr_ = value;
  if ((lcr_ & kDivisorLatch) || !lineSettingsChanged_ || divisor_ == 0) return;
  lineSettingsChanged_ = false;
  line_.setLineSettings(kDivisorBase / divisor_, static_cast<uint8_t>((lcr_ & 0x03) + 5), parityOf(lcr_),
                        lcr_ & 0x04 ? 2 : 1);
}

void Uart::writeModemControl(uint8_t value) {
  bool wasLoopback = loopback();
  mcr_ = value & 0x1F;
  if (loopback()) {
    setModemStatus(loopbackStatusOf(mcr_));
  } else {
    putLineControlsOnLine();
    if (wasLoopback) setModemStatus(line_.modemLines());
  }
  followLineSources();
}

void Uart::receive(uint8_t byte) {
  if (received_.size() < capacity_) {
    received_.push(byte);
    followReceivedLevel();
    followRefill();
    return;
  }
  lineStatus_ |= kOverrun;
  setSource(kLineStatusBit, true);
  // Without a FIFO the new byte overwrites RBR; a full FIFO keeps its bytes.
  if (!fifoWorks()) received_.replaceNewest(byte);
}

void Uart::clearReceiveFifo() {
  received_.clear();
  setSource(kTimeoutBit, false);
  followReceivedLevel();
  followRefill();
}

void Uart::resetReceiver() {
  clearReceiveFifo();
  if (loopback()) return;  // the wire is not connected to the receiver
  // The wire holds nothing a PC could read after this reset: bytes the
  // machine held back in the host, while the chip was full, stand for bytes
  // the chip would have lost by now. Only what arrives from here on counts.
  line_.discardInput();
  lineHolds_ = false;
  followRefill();
}

void Uart::clearTransmitFifo() {
  if (held_.empty()) return;
  held_.clear();
  if (!thrSent_) lineStatus_ |= kTransmitterEmpty;
  setSource(kThrEmptyBit, true);
}

void Uart::sendHeld() {
  if (held_.empty() && !thrSent_) return;
  while (!held_.empty()) {
    uint8_t byte = held_.front();
    if (output_->hasRoom())
      output_->put(byte);
    else if (line_.write(&byte, 1) != 1)
      return;
    held_.pop();
  }
  thrSent_ = false;
  lineStatus_ |= kTransmitterEmpty;
  setSource(kThrEmptyBit, true);
}

bool Uart::takeInput() {
  std::size_t got = wantsInput() ? receiveFromLine() : 0;
  if (got == 0 && fifoWorks() && !received_.empty()) setSource(kTimeoutBit, true);
  return got != 0;
}

std::size_t Uart::receiveFromLine() {
  std::size_t got;
  if (received_.empty()) {  // the usual case: straight into the receiver
    got = line_.read(received_.emptiedStorage(), capacity_);
    received_.filled(got);
  } else {
    uint8_t buffer[kFifoSize];
    got = line_.read(buffer, capacity_ - received_.size());
    for (std::size_t i = 0; i < got; ++i) received_.push(buffer[i]);
  }
  followReceivedLevel();
  lineHolds_ = line_.bufferedInput() > 0;
  followRefill();
  return got;
}

// At a register access, once the chip has handed over what it had: no host
// read here (that waits for a service) and no character time-out (that
// needs a service that found the line empty).
void Uart::takeArrivedInput() {
  if (!wantsInput()) return;
  if (input_ == nullptr) {
    receiveFromLine();
    return;
  }
  // The receiver is empty here: the line's bytes go straight into it.
  const std::size_t got = std::min<std::size_t>(capacity_, input_->size());
  std::memcpy(received_.emptiedStorage(), input_->next, got);
  input_->next += got;
  received_.filled(got);
  followReceivedLevel();
  lineHolds_ = input_->size() != 0;
  followRefill();
}

void Uart::putLineControlsOnLine() {
  bool dtr = mcr_ & kDtr, rts = mcr_ & kRts;
  if (dtr != lineDtr_) line_.setDtr(lineDtr_ = dtr);
  if (rts != lineRts_) line_.setRts(lineRts_ = rts);
}

void Uart::setModemStatus(uint8_t lines) {
  uint8_t old = msr_ & 0xF0;
  uint8_t changed = old ^ lines;
  uint8_t deltas = 0;
  if (changed & kCts) deltas |= kDeltaCts;
  if (changed & kDsr) deltas |= kDeltaDsr;
  if ((old & kRi) && !(lines & kRi)) deltas |= kTrailingRi;  // RI's trailing edge only
  if (changed & kDcd) deltas |= kDeltaDcd;
  msr_ = static_cast<uint8_t>(lines | (msr_ & kDeltas) | deltas);
  setSource(kModemStatusBit, msr_ & kDeltas);
}

}  // namespace pc
