/*
 * Keeps both directions of the wire in memory strings, next to a list of scripted events. An event
 * takes effect only when read(), readable(), flush() or discardInput() finds it due; until then
 * modemLines() and bufferedInput() answer as before. Changes to the data move the state counter,
 * so a reader that kept earlier answers asks again.
 */
#include "pc/lines/loopback.h"

#include <algorithm>
#include <cstring>

namespace pc {

void LoopbackLine::applyDueEvents() {
  if (events_.empty() || localTime_ == nullptr) return;
  const int64_t now = localTime_();
  // Due events move to the front in scripted order: with events at 5, 20 and 7 and now 10, those
  // at 5 and 7 apply and 20 stays.
  auto due =
      std::stable_partition(events_.begin(), events_.end(), [now](const Event& e) { return e.at <= now; });
  for (auto event = events_.begin(); event != due; ++event) {
    if (event->dropsCarrier)
      carrier_ = false;
    else
      fromPeer_.append(event->bytes);
  }
  events_.erase(events_.begin(), due);
  noteStateChange();
}

bool LoopbackLine::readable() {
  applyDueEvents();
  return readPosition_ < fromPeer_.size();
}

std::size_t LoopbackLine::read(uint8_t* buffer, std::size_t max) {
  applyDueEvents();
  std::size_t count = std::min(max, unread());
  std::memcpy(buffer, fromPeer_.data() + readPosition_, count);
  readPosition_ += count;
  // Storage is reclaimed only once everything is read; until then readPosition_ marks the consumed
  // part.
  if (readPosition_ == fromPeer_.size()) {
    fromPeer_.clear();
    readPosition_ = 0;
  }
  noteStateChange();
  return count;
}

std::size_t LoopbackLine::write(const uint8_t* data, std::size_t count) {
  // The limit can be lowered below what is already held; 10 bytes under a limit of 4 give room 0,
  // not a wrapped difference.
  std::size_t room = toPeer_.size() < outputLimit_ ? outputLimit_ - toPeer_.size() : 0;
  count = std::min(count, room);
  toPeer_.append(reinterpret_cast<const char*>(data), count);
  noteStateChange();
  return count;
}

void LoopbackLine::setDtr(bool on) {
  // Only a fall from on to off counts, so repeated off calls add nothing.
  if (dtr_ && !on) ++hangUps_;
  dtr_ = on;
}

void LoopbackLine::setLineSettings(uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
  (void)dataBits, (void)parity, (void)stopBits;
  baud_ = baud;
}

void LoopbackLine::peerSends(std::string_view bytes) {
  fromPeer_.append(bytes);
  noteStateChange();
}

void LoopbackLine::peerSendsAt(int64_t atLocalMicros, std::string_view bytes) {
  events_.push_back(Event{atLocalMicros, std::string(bytes), false});
}

std::optional<int64_t> LoopbackLine::nextEventAt() const {
  if (events_.empty()) return std::nullopt;
  // The list is in scripted order, not time order, hence the search.
  return std::min_element(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.at < b.at; })
      ->at;
}

void LoopbackLine::dropCarrierAt(int64_t atLocalMicros) { events_.push_back(Event{atLocalMicros, {}, true}); }

std::string LoopbackLine::takeSent() {
  std::string sent;
  // Emptying toPeer_ makes room again, which can raise CTS.
  sent.swap(toPeer_);
  noteStateChange();
  return sent;
}

}  // namespace pc
