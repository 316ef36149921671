// The word the board's short way to a UART's registers tests (machine.h),
// one sign test for all it must know: negative while that way is closed.
// Its low 40 bits are the board's count of delivery points to its next
// look at the host; above them the chips note what their next register
// access must do first (attention bits), and bit 63 is set while any
// attention bit is.
#pragma once

#include <cstdint>

namespace pc {

struct AttentionGate {
  static constexpr unsigned kAttentionShift = 40;
  static constexpr uint64_t kCount = (uint64_t{1} << kAttentionShift) - 1;
  static constexpr uint64_t kClosed = uint64_t{1} << 63;
  static constexpr uint64_t kAttention = ~kCount & ~kClosed;
  // The count's top bit, which no count reaches: set by the borrow of a
  // subtraction at a count of 0.
  static constexpr unsigned kBorrowShift = kAttentionShift - 1;
  static constexpr uint64_t kBorrowed = uint64_t{1} << kBorrowShift;
  // The gate from its borrow bit up, as one number: its attention bits,
  // whether it is closed, and whether the count borrowed.
  static constexpr uint32_t aboveCount(uint64_t word) { return static_cast<uint32_t>(word >> kBorrowShift); }

  uint64_t word = 0;

  uint64_t attention() const { return word & kAttention; }
  void raise(uint64_t bits) { word |= raised(bits); }
  // The bits with kClosed: or-ed into the word, they raise the bits in one
  // instruction, for a chip that raises them at every byte.
  static constexpr uint64_t raised(uint64_t bits) { return bits | kClosed; }
  void lower(uint64_t bits) {
    word &= ~(bits | kClosed);
    if (attention() != 0) word |= kClosed;
  }
};

}  // namespace pc
