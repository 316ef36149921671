// A ring of bytes with a fixed capacity: a driver's input or output buffer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace pc {

class ByteRing {
 public:
  explicit ByteRing(uint16_t capacity) : bytes_(capacity), capacity_(capacity) {}

  uint16_t capacity() const { return capacity_; }
  uint16_t size() const { return count_; }
  uint16_t room() const { return static_cast<uint16_t>(capacity() - count_); }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == capacity(); }

  // The caller makes sure there is room (push) or a byte (front, pop).
  void push(uint8_t byte) {
    bytes_[wrap(head_ + count_)] = byte;
    ++count_;
  }
  uint8_t front() const { return bytes_[head_]; }
  uint8_t pop() {
    uint8_t byte = bytes_[head_];
    drop(1);
    return byte;
  }
  void clear() { head_ = count_ = 0; }

  // The same for count bytes at once.
  void push(const uint8_t* bytes, std::size_t count) {
    const std::size_t tail = wrap(head_ + count_);
    const std::size_t first = std::min<std::size_t>(count, capacity_ - tail);
    std::memcpy(bytes_.data() + tail, bytes, first);
    std::memcpy(bytes_.data(), bytes + first, count - first);
    count_ = static_cast<uint16_t>(count_ + count);
  }
  void pop(uint8_t* bytes, std::size_t count) {
    const std::size_t first = std::min<std::size_t>(count, capacity_ - head_);
    std::memcpy(bytes, bytes_.data() + head_, first);
    std::memcpy(bytes + first, bytes_.data(), count - first);
    drop(count);
  }

  // The oldest bytes that lie in one piece, for a write that takes them in
  // one go; drop() then removes what the write took.
  std::span<const uint8_t> oldest() const {
    return {bytes_.data() + head_, std::min<std::size_t>(count_, capacity_ - head_)};
  }
  void drop(std::size_t count) {
    head_ = static_cast<uint16_t>(wrap(head_ + count));
    count_ = static_cast<uint16_t>(count_ - count);
  }

 private:
  // A place at most one lap past the end, brought back into the ring.
  std::size_t wrap(std::size_t place) const { return place >= capacity_ ? place - capacity_ : place; }

  std::vector<uint8_t> bytes_;
  uint16_t capacity_;
  uint16_t head_ = 0, count_ = 0;
};

}  // namespace pc
