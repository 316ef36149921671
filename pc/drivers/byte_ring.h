// A ring of bytes with a fixed capacity: a driver's input or output buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace pc {

class ByteRing {
 public:
  explicit ByteRing(uint16_t capacity) : bytes_(capacity) {}

  uint16_t capacity() const { return static_cast<uint16_t>(bytes_.size()); }
  uint16_t size() const { return count_; }
  uint16_t room() const { return static_cast<uint16_t>(capacity() - count_); }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == capacity(); }

  // The caller makes sure there is room (push) or a byte (front, pop).
  void push(uint8_t byte) {
    bytes_[(head_ + count_) % bytes_.size()] = byte;
    ++count_;
  }
  uint8_t front() const { return bytes_[head_]; }
  uint8_t pop() {
    uint8_t byte = bytes_[head_];
    drop(1);
    return byte;
  }
  void clear() { head_ = count_ = 0; }

  // The oldest bytes that lie in one piece, for a write that takes them in
  // one go; drop() then removes what the write took.
  std::span<const uint8_t> oldest() const {
    return {bytes_.data() + head_, std::min<std::size_t>(count_, bytes_.size() - head_)};
  }
  void drop(std::size_t count) {
    head_ = static_cast<uint16_t>((head_ + count) % bytes_.size());
    count_ = static_cast<uint16_t>(count_ - count);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint16_t head_ = 0, count_ = 0;
};

}  // namespace pc
