// The short way of a port access (io.h): what inb() and outb() test in line
// before they touch a UART's registers directly. The board keeps it
// current and does the full way; docs/fast-path.md tells the whole story.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pc/chips/attention_gate.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart.h"

namespace pc {

inline constexpr int kComPortCount = 8;

// What the COM ports keep current for the short way: the UART the program
// reached last, and the gate that says whether a delivery point has work.
struct UartShortcut {
  // Above every port address, so that with no UART every access takes the
  // full way by its offset alone.
  static constexpr uint32_t kNoBase = 0x10000;
  Uart* uart = nullptr;
  uint32_t base = kNoBase;
  // The count of delivery points to the next look at the host clock, and
  // the attention bits: bit 40 + n is set while COM port n's UART holds
  // output for its line (the UART sets it, sending the output clears it);
  // bit 48 + n while its line holds input for the UART's empty receiver
  // (the UART keeps it).
  AttentionGate gate;
  static constexpr unsigned kOutputShift = AttentionGate::kAttentionShift;
  static constexpr unsigned kArrivedInputShift = kOutputShift + kComPortCount;
  static_assert(kArrivedInputShift + kComPortCount < 63, "the attention bits stay below the closed bit");
  static constexpr uint64_t kOutputHeld = ((uint64_t{1} << kComPortCount) - 1) << kOutputShift;
  static constexpr uint64_t outputBitOf(unsigned index) { return uint64_t{1} << (kOutputShift + index); }
  static constexpr uint64_t arrivedInputBitOf(unsigned index) {
    return uint64_t{1} << (kArrivedInputShift + index);
  }
  // Bit n is set while COM port n's IRQ line has not yet followed its UART's
  // interrupt output (left behind while the CPU held interrupts).
  uint8_t irqsBehind = 0;
  uint8_t portBit = 0;  // bit n for COM port n, the UART above
  // AttentionGate::aboveCount() of a gate whose only attention bit is this
  // UART's held output.
  uint32_t ownOutputAlone = 0;
};

namespace detail {

// The short way is sound because a skipped delivery point skips nothing:
// - The gate is open (its word stays non-negative when an access counts
//   itself) exactly when no look at the host is due and no attention bit is
//   set.
// - While the interrupt flag is set, no machine call ends with an
//   interrupt left to take or an IRQ line left behind; setting the flag
//   takes what was held while it was clear.
// - With the flag clear, what an attention bit asks (send held output,
//   let the UART take arrived input) the short way may do itself, as the
//   delivery point would, leaving the IRQ lines in irqsBehind.
// - After the register access the full way's end runs exactly when the
//   access may have changed the UART's interrupt output (Uart::LineEffect).
struct FastPath : UartShortcut {
  // calls() == callsAtZero - left() + passingCalls, modulo 2^32. Each
  // delivery point lowers left() by one and each other machine call raises
  // passingCalls by one, so calls() rises by one at every machine call;
  // lookAt() starts the count again and leaves calls() as it is.
  uint32_t callsAtZero = 0;
  uint32_t passingCalls = 0;
  static constexpr uint64_t kCount = AttentionGate::kCount;
  // left() while a look is due; the delivery point that set it looks
  // before any other machine call. The step from 0 to it counts one call
  // too: the low 32 bits of kLookDue are all ones.
  static constexpr uint64_t kLookDue = kCount;

  // Delivery points that may still pass before the one that looks.
  uint64_t left() const { return gate.word & kCount; }
  // Machine calls so far, wrapping.
  uint32_t calls() const { return callsAtZero - static_cast<uint32_t>(left()) + passingCalls; }
  // The count-th delivery point from now (count >= 1) is the next to look.
  void lookAt(uint32_t count) {
    callsAtZero = calls() + count - 1;
    passingCalls = 0;
    gate.word = (gate.word & ~kCount) | (count - 1);
  }
  // Counts a delivery point; true when it is the one that looks.
  bool countCall() {
    if (left() == 0) {
      gate.word |= kLookDue;
      return true;
    }
    --gate.word;
    return false;
  }
  bool lookDue() const { return left() == kLookDue; }
  // Counts a machine call that is no delivery point.
  void countPassingCall() { ++passingCalls; }
  // Counts an access at offset from base as a delivery point; true when it
  // may take the short way (its port decides whether it does). One
  // decrement of the whole word counts it, and the sign tests the gate: a
  // count of 0 borrows from the bits above, which is given back, leaving
  // a look due.
  [[gnu::always_inline]] bool takes(uint32_t offset) {
    if (static_cast<int64_t>(--gate.word) >= 0) [[likely]]
      return true;
    // Loaded again rather than kept from the decrement, which then stays
    // one instruction.
    const uint64_t closed = std::atomic_ref(gate.word).load(std::memory_order_relaxed);
    // The usual closed gate: only this UART's output, written by the ISR
    // with the flag clear and a count left. Sent here, as the ports'
    // transmit() would.
    if (AttentionGate::aboveCount(closed) == ownOutputAlone && !cpu().interruptFlag()) {
      gate.word &= kCount;
      irqsBehind |= portBit;
      uart->transmit();
      return true;
    }
    if (closed & AttentionGate::kBorrowed) [[unlikely]] {
      gate.word += kCount + 1;
      return false;
    }
    return answerAttention(offset);
  }
  // Whether count accesses (2 or more) at offset from base, in turn, would
  // each take the short way with nothing to do first but send the byte
  // before: writes to the UART's transmit register, the gate open, a count
  // left for all of them and the interrupt flag clear, so that no
  // interrupt comes between two of them. (The look a count sets due is
  // made before any other machine call, so an open gate never has one.)
  bool takesBlock(uint32_t offset, std::size_t count) const {
    return offset == uart_reg::kThr && count > 1 && static_cast<int64_t>(gate.word) >= 0 && left() >= count &&
           !cpu().interruptFlag();
  }
  // Counts such a block's writes that the UART took at once as delivery
  // points; each after the first sent the byte before and left its IRQ
  // behind, as in takes().
  void countBlock(std::size_t taken) {
    gate.word -= taken;
    if (taken > 1) irqsBehind |= portBit;
  }
  // The rest of takes(): false while the flag is set and output is held
  // (the full way sends it and takes what it raises). Arrived input is
  // taken only at an access to the UART's own registers.
  static bool answerAttention(uint32_t offset);
};
extern FastPath fastPath;

// The full way of a port access, already counted as a delivery point.
uint8_t fullInb(uint16_t port);
void fullOutb(uint16_t port, uint8_t value);
// The full way's end, after a short access that changed its UART's
// interrupt output.
void finishShortAccess();
// With the interrupt flag set: the IRQ lines left behind, then the
// deliverable interrupts.
void takeInterruptsNow();

}  // namespace detail
}  // namespace pc
