// The BIOS keyboard buffer: keystrokes as (character, scan code) pairs.
//
// The console feeds it from the sysop's terminal; tests feed it directly or
// through keys scheduled at a local time of the machine's clock, which
// appear in the buffer once the clock has reached that time. Like the
// BIOS buffer it holds 15 keystrokes; a key pushed into a full buffer is
// dropped. The consoles push only while there is room, and leave the rest
// of what was typed waiting at its source: a terminal sends keys far
// faster than a PC keyboard could.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace pc {

struct Keystroke {
  uint8_t character;  // 0 for an extended key
  uint8_t scanCode;
  uint8_t shiftFlags = 0;  // state of 0040:0017 when the key was pressed
};

class Keyboard {
 public:
  static constexpr std::size_t kCapacity = 15;

  void reset();
  // Puts a keystroke in the buffer; false when the buffer is full.
  bool push(Keystroke key);
  bool empty() const { return buffer_.empty(); }
  bool full() const { return buffer_.size() >= kCapacity; }
  std::size_t room() const { return kCapacity - buffer_.size(); }
  std::optional<Keystroke> peek() const;
  std::optional<Keystroke> pop();

  // Shift flags of 0040:0017: those of the keystroke last taken or waiting.
  uint8_t shiftFlags() const { return shiftFlags_; }

  // Keys for tests, appearing when the clock reaches atLocalMicros.
  void schedule(int64_t atLocalMicros, Keystroke key);
  // Moves every scheduled key that is due into the buffer.
  void deliverDue(int64_t nowLocalMicros);
  // Local time of the next scheduled key, if any.
  std::optional<int64_t> nextScheduled() const;

 private:
  std::deque<Keystroke> buffer_;
  std::deque<std::pair<int64_t, Keystroke>> scheduled_;
  uint8_t shiftFlags_ = 0;
};

// The machine's keyboard, in static storage so that the board's hot path
// reaches it at a fixed address; power-on resets it.
namespace detail {
extern Keyboard keyboardInstance;
}
inline Keyboard& keyboard() { return detail::keyboardInstance; }

}  // namespace pc
