#include "pc/chips/speaker.h"

namespace pc {
namespace {

// Control word: bits 7-6 the channel, 5-4 the access (1 low byte, 2 high
// byte, 3 low then high; 0 latches the count), 3-1 the mode.
constexpr uint8_t kChannelMask = 0xC0, kChannel2 = 0x80;
constexpr uint8_t kAccessShift = 4, kAccessMask = 0x03;

}  // namespace

uint8_t Speaker::read(uint16_t port) {
  switch (port) {
    case kCount: {
      bool high = access_ == Access::high || (access_ == Access::lowThenHigh && highNext_);
      if (access_ == Access::lowThenHigh) highNext_ = !highNext_;
      return static_cast<uint8_t>(high ? count_ >> 8 : count_);
    }
    case kPortB: return portB_;
    default: return 0xFF;  // the control port is write-only
  }
}

void Speaker::write(uint16_t port, uint8_t value) {
  const bool was = sounding();
  switch (port) {
    case kControl:
      if ((value & kChannelMask) != kChannel2) return;  // the other channels are the BIOS's
      switch ((value >> kAccessShift) & kAccessMask) {
        case 1: access_ = Access::low; break;
        case 2: access_ = Access::high; break;
        case 3: access_ = Access::lowThenHigh; break;
        default: return;  // a latch: the count reads as it is
      }
      highNext_ = false;
      return;
    case kCount:
      if (access_ == Access::high || (access_ == Access::lowThenHigh && highNext_))
        count_ = static_cast<uint16_t>((count_ & 0x00FF) | (value << 8));
      else
        count_ = static_cast<uint16_t>((count_ & 0xFF00) | value);
      if (access_ == Access::lowThenHigh) highNext_ = !highNext_;
      // A new count takes effect once it is whole.
      if (access_ == Access::lowThenHigh && highNext_) return;
      counted_ = true;
      break;
    case kPortB: portB_ = value; break;
  }
  noteSounding(was);
}

void Speaker::noteSounding(bool was) {
  if (!sounding()) return;
  if (was && !tones_.empty() && tones_.back().hertz == hertz()) return;
  if (tones_.size() == kToneLog) tones_.pop_front();
  tones_.push_back({hertz(), 0});
}

void Speaker::soundedFor(unsigned milliseconds) {
  if (sounding() && !tones_.empty()) tones_.back().milliseconds += milliseconds;
}

Speaker detail::speakerInstance;

}  // namespace pc
