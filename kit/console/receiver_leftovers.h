// What the caller's ZMODEM receiver still sends once a transfer has ended:
// its last headers (requests to go back, answers to the cancel), its
// cancel sequence, and the CR, LF and XON after a hex header. None of it
// is the caller's typing, and a CR among it would be an Enter at whatever
// the door asks next; the recogniser keeps it from the key wait and lets
// every other byte through as a key, from the first.
#pragma once

#include <cstdint>
#include <deque>

#include "comm/tick_timer.h"

namespace kit {

class ReceiverLeftovers {
 public:
  // A transfer has ended: the receiver's traffic may follow.
  void expect();
  // One byte from the caller's line.
  void take(uint8_t byte);
  // The next byte that is the caller's own, if there is one. Bytes that
  // may begin a header are held until the bytes after them tell; when
  // nothing follows them for a moment they were typed, and come out.
  bool nextKey(uint8_t& key);
  bool expecting() const { return state_ != State::off; }

 private:
  enum class State : uint8_t { off, between, pads, escape, hexDigits, binary, afterHex, afterCr, afterLf, cancel };
  // What was held is the caller's, and from now on every byte is.
  void keysFromHere();
  // The byte is no receiver's: what was held and the byte are keys.
  void typed(uint8_t byte);
  // A header is complete: what was held was the receiver's.
  void headerEnds(State next);

  State state_ = State::off;
  std::deque<uint8_t> held_;
  std::deque<uint8_t> keys_;
  uint8_t wanted_ = 0;  // header bytes still to come
  bool escaped_ = false;
  comm::TickTimer heldSince_;
};

// Arms the recogniser on the caller's keys after a transfer (installing it
// in the key wait the first time).
void expectReceiverLeftovers();

}  // namespace kit
