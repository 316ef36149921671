// The one word the board tests before taking its short way to a UART's
// registers (pc/io/fast_path.h): the way is open exactly while the word is not
// negative, so one sign test decides.
//
// Layout: bits 0..39 count the delivery points left before the board's
// next look at the host; bits 40..62 are attention bits, each raised by a
// chip for work its next register access must do first; bit 63 (kClosed)
// closes the way, and is set whenever any attention bit is.
#pragma once

#include <cstdint>

namespace pc {

struct AttentionGate {
  static constexpr unsigned kAttentionShift = 40;
  static constexpr uint64_t kCount = (uint64_t{1} << kAttentionShift) - 1;
  static constexpr uint64_t kClosed = uint64_t{1} << 63;
  static constexpr uint64_t kAttention = ~kCount & ~kClosed;
  // Bit 39, which a count never reaches: it is set only when a count of 0
  // is decremented, so it marks the count as run out.
  static constexpr unsigned kBorrowShift = kAttentionShift - 1;
  static constexpr uint64_t kBorrowed = uint64_t{1} << kBorrowShift;
  // Bits 39..63 as one number, for a single comparison: zero exactly when
  // the count has not run out, no attention bit is raised and bit 63 is
  // clear.
  static constexpr uint32_t aboveCount(uint64_t word) { return static_cast<uint32_t>(word >> kBorrowShift); }

  uint64_t word = 0;

  uint64_t attention() const { return word & kAttention; }
  void raise(uint64_t bits) { word |= raised(bits); }
  // The bits together with kClosed, so that or-ing the result into the
  // word raises them and closes the way in one instruction (a chip raises
  // its bit at every byte).
  static constexpr uint64_t raised(uint64_t bits) { return bits | kClosed; }
  // Counts a delivery point that finds the way open with a count left, which
  // then has nothing to do (no look at the host due, no attention bit):
  // true when it did; false, with nothing counted, when the delivery point
  // must be made in full.
  bool passOpen() {
    if (word - 1 >= kBorrowed - 1) return false;
    --word;
    return true;
  }
  void lower(uint64_t bits) {
    word &= ~(bits | kClosed);
    if (attention() != 0) word |= kClosed;
  }
};

}  // namespace pc
