#include "kit/console/receiver_leftovers.h"

#include "kit/core/key_wait.h"
#include "transfer/zmodem.h"

namespace kit {
namespace {

namespace zm = transfer::zm;

// A receiver writes a header in one piece: a byte held this long with
// nothing after it was the caller's.
constexpr uint16_t kHeldKeyTicks = 9;
// A hex header's digits after ZHEX: the type, four data bytes and the CRC-16.
constexpr uint8_t kHexDigits = 2 * (1 + 4 + 2);
// A binary header's bytes after its ZBIN or ZBIN32, unescaped: the type,
// four data bytes and the CRC.
constexpr uint8_t kBinaryBytes = 1 + 4 + 2;
constexpr uint8_t kBinary32Bytes = 1 + 4 + 4;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCr = 13, kLf = 10;
// The high bit some receivers set on a header's line end and XON.
constexpr uint8_t kParity = 0x80;

bool isHexDigit(uint8_t byte) { return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f'); }
bool is(uint8_t byte, uint8_t plain) { return (byte & ~kParity) == plain; }

ReceiverLeftovers leftovers;

}  // namespace

void ReceiverLeftovers::expect() {
  // Anything held back from an earlier transfer has been seen for long
  // enough to be a key.
  keys_.insert(keys_.end(), held_.begin(), held_.end());
  held_.clear();
  state_ = State::between;
}

void ReceiverLeftovers::keysFromHere() {
  keys_.insert(keys_.end(), held_.begin(), held_.end());
  held_.clear();
  state_ = State::off;
}

void ReceiverLeftovers::typed(uint8_t byte) {
  keysFromHere();
  keys_.push_back(byte);
}

void ReceiverLeftovers::headerEnds(State next) {
  held_.clear();
  state_ = next;
}

void ReceiverLeftovers::take(uint8_t byte) {
  switch (state_) {
    case State::off: keys_.push_back(byte); return;
    case State::afterHex:
      if (is(byte, kCr)) {
        state_ = State::afterCr;
        return;
      }
      break;
    case State::afterCr:
      if (is(byte, kLf)) {
        state_ = State::afterLf;
        return;
      }
      break;
    case State::afterLf:
      state_ = State::between;
      if (is(byte, zm::kXon)) return;
      break;
    case State::cancel:
      if (byte == zm::kCan || byte == kBackspace) return;
      break;
    case State::pads:
      if (byte != zm::kPad && byte != zm::kDle) return typed(byte);
      held_.push_back(byte);
      if (byte == zm::kDle) state_ = State::escape;
      return;
    case State::escape:
      if (byte != zm::kHex && byte != zm::kBin && byte != zm::kBin32) return typed(byte);
      held_.push_back(byte);
      wanted_ = byte == zm::kHex ? kHexDigits : byte == zm::kBin ? kBinaryBytes : kBinary32Bytes;
      escaped_ = false;
      state_ = byte == zm::kHex ? State::hexDigits : State::binary;
      return;
    case State::hexDigits:
      if (!isHexDigit(byte)) return typed(byte);
      held_.push_back(byte);
      if (--wanted_ == 0) headerEnds(State::afterHex);
      return;
    case State::binary:
      held_.push_back(byte);
      if (byte == zm::kDle && !escaped_) {
        escaped_ = true;
      } else {
        escaped_ = false;
        if (--wanted_ == 0) headerEnds(State::afterLf);  // an XON may follow
      }
      return;
    case State::between: break;
  }
  // Between frames: a header or a cancel sequence may start here.
  if (byte == zm::kPad) {
    held_.push_back(byte);
    comm::setTimer(heldSince_, kHeldKeyTicks);
    state_ = State::pads;
  } else if (byte == zm::kCan) {
    state_ = State::cancel;
  } else {
    typed(byte);
  }
}

bool ReceiverLeftovers::nextKey(uint8_t& key) {
  if (keys_.empty() && !held_.empty() && comm::timerExpired(heldSince_)) keysFromHere();
  if (keys_.empty()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

void expectReceiverLeftovers() {
  static const CallerInputScreen screen{[](uint8_t byte) { leftovers.take(byte); },
                                        [](uint8_t& key) { return leftovers.nextKey(key); }};
  setCallerInputScreen(&screen);
  leftovers.expect();
}

}  // namespace kit
