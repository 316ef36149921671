// Length-prefixed short strings, the run time's text type.
//
// A ShortString holds at most Cap bytes (CP437, never UTF-8) behind a length
// byte. Every operation that would grow it past its capacity cuts the result
// at the capacity, as the kit's texts are defined to do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pc {

template <std::size_t Cap>
class ShortString {
  static_assert(Cap >= 1 && Cap <= 255, "a short string holds 1..255 characters");

 public:
  static constexpr std::size_t npos = std::string_view::npos;

  ShortString() = default;
  ShortString(std::string_view s) { assign(s); }  // NOLINT: implicit by design
  ShortString(const char* s) { assign(s); }       // NOLINT
  ShortString(const std::string& s) { assign(s); }  // NOLINT
  template <std::size_t Other>
  ShortString(const ShortString<Other>& s) {  // NOLINT: cut like any assignment
    assign(s.view());
  }

  static constexpr std::size_t capacity() { return Cap; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  bool full() const { return length_ == Cap; }
  std::string_view view() const { return {data_, length_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  const char* data() const { return data_; }

  char operator[](std::size_t i) const { return data_[i]; }
  char& operator[](std::size_t i) { return data_[i]; }
  char front() const { return data_[0]; }
  char back() const { return data_[length_ - 1]; }

  void clear() { length_ = 0; }
  void assign(std::string_view s) {
    length_ = static_cast<uint8_t>(std::min(s.size(), Cap));
    if (length_ != 0) std::memmove(data_, s.data(), length_);
  }
  ShortString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  ShortString& operator=(const char* s) {
    assign(s);
    return *this;
  }
  ShortString& operator=(const std::string& s) {
    assign(s);
    return *this;
  }

  ShortString& operator+=(std::string_view s) {
    std::size_t n = std::min(s.size(), Cap - length_);
    if (n != 0) std::memmove(data_ + length_, s.data(), n);
    length_ = static_cast<uint8_t>(length_ + n);
    return *this;
  }
  ShortString& operator+=(char c) {
    if (length_ < Cap) data_[length_++] = c;
    return *this;
  }
  template <std::size_t Other>
  ShortString& operator+=(const ShortString<Other>& s) {
    return *this += s.view();
  }

  // Shortens to n characters (no effect when already shorter).
  void truncate(std::size_t n) {
    if (n < length_) length_ = static_cast<uint8_t>(n);
  }
  // Removes count characters from pos on (clamped to the text).
  void erase(std::size_t pos, std::size_t count = npos) {
    if (pos >= length_) return;
    count = std::min(count, length_ - pos);
    std::memmove(data_ + pos, data_ + pos + count, length_ - pos - count);
    length_ = static_cast<uint8_t>(length_ - count);
  }
  // Removes the first count characters.
  void dropFront(std::size_t count) { erase(0, count); }

  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
  bool contains(char c) const { return find(c) != npos; }
  std::string_view substr(std::size_t pos, std::size_t count = npos) const {
    return pos >= length_ ? std::string_view{} : view().substr(pos, count);
  }

  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

 private:
  uint8_t length_ = 0;
  char data_[Cap] = {};
};

// The kit's default text: at most 255 characters.
using Text = ShortString<255>;

template <std::size_t Cap>
ShortString<Cap> operator+(ShortString<Cap> a, std::string_view b) {
  a += b;
  return a;
}

}  // namespace pc
