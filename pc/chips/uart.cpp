#include "pc/chips/uart.h"

#include <algorithm>
#include <cstring>

#include "pc/lines/line.h"

namespace pc {

using namespace uart_reg;

namespace {

// The line reports its modem lines where MSR has them.
static_assert(modem_line::kCts == msr::kCts && modem_line::kDsr == msr::kDsr && modem_line::kRi == msr::kRi &&
              modem_line::kDcd == msr::kDcd);

constexpr uint8_t kTriggerLevels[4] = {1, 4, 8, 14};

// In loopback the modem control outputs come back as the status inputs.
uint8_t loopbackStatusOf(uint8_t modemControl) {
  return static_cast<uint8_t>(
      (modemControl & mcr::kDtr ? msr::kDsr : 0) | (modemControl & mcr::kRts ? msr::kCts : 0) |
      (modemControl & mcr::kOut1 ? msr::kRi : 0) | (modemControl & mcr::kOut2 ? msr::kDcd : 0));
}

// The line's parity code of LCR's parity bits: 0 none, 1 odd, 2 even,
// 3 mark, 4 space.
uint8_t parityOf(uint8_t lineControl) {
  switch (lineControl & lcr::kParityBits) {
    case lcr::kParityOdd: return 1;
    case lcr::kParityEven: return 2;
    case lcr::kParityMark: return 3;
    case lcr::kParitySpace: return 4;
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
  bool latch = lcr_ & lcr::kDlab;
  switch (offset) {
    case kRbr: return latch ? static_cast<uint8_t>(divisor_) : readReceiver();
    case kIer: return latch ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    case kIir: return readInterruptId();
    case kLcr: return lcr_;
    case kMcr: return mcr_;
    case kLsr: return readLineStatus();
    case kMsr: return readModemStatus();
    default: return type_ == UartType::k8250B ? 0xFF : scratch_;  // kScr
  }
}

void Uart::writeRegister(uint8_t offset, uint8_t value) {
  bool latch = lcr_ & lcr::kDlab;
  switch (offset) {
    case kThr:
      if (!latch) {
        loopback() ? loopBack(value) : writeTransmitter(value);
      } else {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        lineSettingsChanged_ = true;
      }
      break;
    case kIer:
      if (!latch) {
        writeInterruptEnable(value);
      } else {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        lineSettingsChanged_ = true;
      }
      break;
    case kFcr: writeFifoControl(value); break;
    case kLcr: writeLineControl(value); break;
    case kMcr: writeModemControl(value); break;
    case kScr:
      if (type_ != UartType::k8250B) scratch_ = value;
      break;
    default: break;  // LSR and MSR writes are for factory testing
  }
}

void Uart::loopBack(uint8_t value) {
  receive(value);
  setSource(kThrEmptyBit, held_.empty());
}

std::size_t Uart::writeTransmitterBlock(const uint8_t* bytes, std::size_t count) {
  if ((lcr_ & lcr::kDlab) || loopback() || !fifoWorks() || !(lineStatus_ & kTransmitterIdle)) return 0;
  const std::size_t taken = std::min<std::size_t>(count, capacity_);
  if (output_->size() < taken) return 0;
  std::memcpy(output_->next, bytes, taken);
  output_->next += taken;
  lineStatus_ &= static_cast<uint8_t>(~kTransmitterIdle);
  thrSent_ = true;
  setSource(kThrEmptyBit, false);
  gate_->word |= outputBit_;
  return taken;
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

bool Uart::wantsInput() const { return !loopback() && (mcr_ & mcr::kRts) && received_.size() < capacity_; }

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
  if (msr_ & msr::kDeltas) {
    msr_ &= static_cast<uint8_t>(~msr::kDeltas);
    setSource(kModemStatusBit, false);
  }
  return status;
}

void Uart::writeInterruptEnable(uint8_t value) {
  value &= ier::kSources;
  if (value == ier_) return;
  // Enabling the THR-empty source while THR is empty raises it at once.
  if ((value & ier::kEtbei) && !(ier_ & ier::kEtbei) && held_.empty()) setSource(kThrEmptyBit, true);
  ier_ = value;
  enabled_ = static_cast<uint8_t>(kNoSourceBit | (value & ier::kElsi ? kLineStatusBit : 0) |
                                  (value & ier::kErbfi ? kReceivedDataBit | kTimeoutBit : 0) |
                                  (value & ier::kEtbei ? kThrEmptyBit : 0) |
                                  (value & ier::kEdssi ? kModemStatusBit : 0));
  followLineSources();
}

void Uart::writeFifoControl(uint8_t value) {
  if (type_ == UartType::k8250B || type_ == UartType::k16450) return;
  bool enable = value & fcr::kEnable;
  if (type_ == UartType::k16550) {
    fifoEnabled_ = enable;
    fifoBits_ = enable ? iir::kFifoUnusable : 0x00;
    return;
  }
  if (enable != fifoEnabled_) {  // switching the FIFOs on or off empties them
    clearReceiveFifo();
    clearTransmitFifo();
    fifoEnabled_ = enable;
    fifoBits_ = enable ? iir::kFifosEnabled : 0x00;
  }
  capacity_ = enable ? kFifoSize : 1;
  receiveTrigger_ = enable ? kTriggerLevels[value >> fcr::kTriggerShift] : 1;
  if (enable && (value & fcr::kRxReset)) resetReceiver();
  if (enable && (value & fcr::kTxReset)) clearTransmitFifo();
  followReceivedLevel();
}

void Uart::writeLineControl(uint8_t value) {
  if ((value & lcr::kSetBreak) && !(lcr_ & lcr::kSetBreak) && !loopback()) line_.sendBreak();
  if ((value ^ lcr_) & lcr::kFramingBits) lineSettingsChanged_ = true;
  lcr_ = value;
  if ((lcr_ & lcr::kDlab) || !lineSettingsChanged_ || divisor_ == 0) return;
  lineSettingsChanged_ = false;
  line_.setLineSettings(kDivisorBase / divisor_, static_cast<uint8_t>((lcr_ & lcr::kWls) + 5), parityOf(lcr_),
                        lcr_ & lcr::kStb ? 2 : 1);
}

void Uart::writeModemControl(uint8_t value) {
  bool wasLoopback = loopback();
  mcr_ = value & mcr::kUsed;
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
  lineStatus_ |= lsr::kOe;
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
  if (!thrSent_) lineStatus_ |= kTransmitterIdle;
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
  lineStatus_ |= kTransmitterIdle;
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
  bool dtr = mcr_ & mcr::kDtr, rts = mcr_ & mcr::kRts;
  if (dtr != lineDtr_) line_.setDtr(lineDtr_ = dtr);
  if (rts != lineRts_) line_.setRts(lineRts_ = rts);
}

void Uart::setModemStatus(uint8_t lines) {
  uint8_t old = msr_ & msr::kLines;
  uint8_t changed = old ^ lines;
  uint8_t deltas = 0;
  if (changed & msr::kCts) deltas |= msr::kDcts;
  if (changed & msr::kDsr) deltas |= msr::kDdsr;
  if ((old & msr::kRi) && !(lines & msr::kRi)) deltas |= msr::kTeri;  // RI's trailing edge only
  if (changed & msr::kDcd) deltas |= msr::kDdcd;
  msr_ = static_cast<uint8_t>(lines | (msr_ & msr::kDeltas) | deltas);
  setSource(kModemStatusBit, msr_ & msr::kDeltas);
}

}  // namespace pc
