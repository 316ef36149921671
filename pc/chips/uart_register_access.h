// The Uart's register accesses that a driver makes for every byte (LSR,
// IIR, RBR and THR, and the board's short way to them), kept in line:
// the fast path's cost per byte is these bodies. uart.h includes this
// file at its end; include uart.h.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "pc/chips/uart.h"
#include "pc/chips/uart_registers.h"
#include "pc/lines/byte_window.h"

namespace pc {

inline uint8_t Uart::pendingSource() const {
  // IIR's source for every set of raised, enabled sources: the highest's.
  // kNoSourceBit is in both, so the set always has a lowest bit.
  static constexpr auto kSourceIds = [] {
    constexpr uint8_t kIdsInOrder[6] = {uart_reg::iir::kRls,         uart_reg::iir::kRda,
                                        uart_reg::iir::kCti,         uart_reg::iir::kThre,
                                        uart_reg::iir::kModemStatus, uart_reg::iir::kNoInterrupt};
    std::array<uint8_t, 2 * kNoSourceBit> ids{};
    for (unsigned set = 0; set < ids.size(); ++set)
      ids[set] = kIdsInOrder[std::countr_zero(set | kNoSourceBit)];
    return ids;
  }();
  return kSourceIds[sources_ & enabled_];
}

inline uint8_t Uart::readLineStatus() {
  uint8_t status = lineStatus_;
  if (lineStatus_ & uart_reg::lsr::kErrors) [[unlikely]] {
    lineStatus_ &= static_cast<uint8_t>(~uart_reg::lsr::kErrors);
    setSource(kLineStatusBit, false);
  }
  return status;
}

inline uint8_t Uart::readInterruptId() {
  uint8_t source = pendingSource();
  if (source == uart_reg::iir::kThre) setSource(kThrEmptyBit, false);  // acknowledged by this read
  return source | fifoBits_;
}

inline uint8_t Uart::readReceiver() {
  if (!received_.empty()) {
    lastReceived_ = received_.pop();
    followReceivedLevel();
    if (received_.empty() && lineHolds_) noteRefillDue();
  }
  setSource(kTimeoutBit, false);
  return lastReceived_;
}

inline void Uart::writeTransmitter(uint8_t value) {
  setSource(kThrEmptyBit, false);
  // THRE and TEMT set: THR, the FIFO and the window's THR byte are empty.
  if (lineStatus_ & kTransmitterIdle) {
    lineStatus_ &= static_cast<uint8_t>(~kTransmitterIdle);
    if (output_->hasRoom()) {
      output_->put(value);
      thrSent_ = true;
    } else {
      held_.push(value);
    }
  } else if (held_.size() + thrSent_ < capacity_) {
    held_.push(value);
  }
  gate_->word |= outputBit_;  // raised (see setAttention)
}

[[gnu::always_inline]] inline Uart::LineEffect Uart::readAt(Uart* chip, uint32_t offset, uint8_t& value) {
  // LSR, IIR and RBR first: a driver reads them for every byte. Reading
  // them can only clear sources (LSR's line errors, an acknowledged THR
  // empty, received data and the time-out), never raise one.
  if (offset == uart_reg::kLsr) [[likely]] {
    const bool errors = chip->lineStatus_ & uart_reg::lsr::kErrors;
    value = chip->readLineStatus();
    return errors ? LineEffect::kLowers : LineEffect::kNone;
  }
  if (offset == uart_reg::kIir) [[likely]] {
    value = chip->readInterruptId();
    return LineEffect::kLowers;
  }
  if (offset == uart_reg::kRbr) [[likely]] {
    if (chip->lcr_ & uart_reg::lcr::kDlab) {
      value = chip->readRegister(uart_reg::kDll);
      return LineEffect::kNone;
    }
    value = chip->readReceiver();
    return LineEffect::kLowers;
  }
  if (offset >= uart_reg::kCount) return LineEffect::kElsewhere;
  value = chip->readRegister(static_cast<uint8_t>(offset));
  return LineEffect::kAny;
}

[[gnu::always_inline]] inline Uart::LineEffect Uart::writeAt(Uart* chip, uint32_t offset, uint8_t value) {
  if (offset > uart_reg::kIer) [[unlikely]] {
    if (offset >= uart_reg::kCount) return LineEffect::kElsewhere;
    chip->writeRegister(static_cast<uint8_t>(offset), value);
    return LineEffect::kAny;
  }
  // THR and IER first: a driver writes them for every byte. A THR write
  // only clears THR empty (in loopback the byte is received, which may
  // raise sources); an IER write of its current value changes nothing.
  if (!(chip->lcr_ & uart_reg::lcr::kDlab)) {
    if (offset == uart_reg::kThr) {
      if (chip->loopback()) [[unlikely]] {
        chip->loopBack(value);
        return LineEffect::kAny;
      }
      chip->writeTransmitter(value);
      return LineEffect::kLowers;
    }
    if ((value & uart_reg::ier::kSources) == chip->ier_) return LineEffect::kNone;
  }
  chip->writeRegister(static_cast<uint8_t>(offset), value);
  return LineEffect::kAny;
}

[[gnu::always_inline]] inline uint8_t Uart::read(uint8_t offset) {
  takeArrivedInputIfDue();
  uint8_t value = 0;
  readAt(this, offset, value);
  return value;
}

[[gnu::always_inline]] inline void Uart::write(uint8_t offset, uint8_t value) {
  takeArrivedInputIfDue();
  writeAt(this, offset, value);
}

}  // namespace pc
