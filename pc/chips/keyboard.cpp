/*
 * Scheduled keystrokes wait sorted by time until deliverDue moves them through push into the
 * bounded buffer, which pop empties oldest first.
 */
#include "pc/chips/keyboard.h"

#include <algorithm>

namespace pc {

void Keyboard::reset() {
  buffer_.clear();
  scheduled_.clear();
  shiftFlags_ = 0;
}

bool Keyboard::push(Keystroke key) {
  if (room() == 0) return false;
  buffer_.push_back(key);
  // Behind waiting keys, a keystroke's flags take effect only once pop takes it.
  if (buffer_.size() == 1) shiftFlags_ = key.shiftFlags;
  return true;
}

std::optional<Keystroke> Keyboard::peek() const {
  if (buffer_.empty()) return std::nullopt;
  return buffer_.front();
}

std::optional<Keystroke> Keyboard::pop() {
  if (buffer_.empty()) return std::nullopt;
  Keystroke key = buffer_.front();
  buffer_.pop_front();
  shiftFlags_ = key.shiftFlags;
  return key;
}

void Keyboard::schedule(int64_t atLocalMicros, Keystroke key) {
  // Equal times keep call order: keys scheduled for 100, 200, 100 come out first, third, second.
  auto later = std::upper_bound(scheduled_.begin(), scheduled_.end(), atLocalMicros,
                                [](int64_t at, const auto& entry) { return at < entry.first; });
  scheduled_.insert(later, {atLocalMicros, key});
}

void Keyboard::deliverDue(int64_t nowLocalMicros) {
  while (!scheduled_.empty() && scheduled_.front().first <= nowLocalMicros) {
    // With 14 keys waiting and three due, one fits and two are dropped.
    push(scheduled_.front().second);
    scheduled_.pop_front();
  }
}

std::optional<int64_t> Keyboard::nextScheduled() const {
  if (scheduled_.empty()) return std::nullopt;
  return scheduled_.front().first;
}

Keyboard detail::keyboardInstance;

}  // namespace pc
