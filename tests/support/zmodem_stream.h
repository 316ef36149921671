// Test support: the receiver's side of a ZMODEM line, written apart from
// the sender. SenderStream reads what a sender puts on the line (its start
// command, hex and binary headers, the data subpackets after ZFILE and
// ZDATA, the cancel sequence, "OO") as a receiver would, checking every
// CRC; receiverHeader makes the hex headers a receiver answers with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/crc.h"

namespace support {

namespace zmodem {
inline constexpr uint8_t kPad = '*', kDle = 0x18, kBin = 'A', kHex = 'B', kBin32 = 'C';
inline constexpr uint8_t kCrcE = 'h', kCrcG = 'i', kCrcQ = 'j', kCrcW = 'k';
inline constexpr uint8_t kRqInit = 0, kRInit = 1, kAck = 3, kFile = 4, kSkip = 5, kNak = 6, kAbort = 7,
                         kFin = 8, kRPos = 9, kData = 10, kEof = 11, kCrc = 13, kChallenge = 14, kCan = 16;
}  // namespace zmodem

struct StreamItem {
  enum class Kind { text, header, subpacket, cancel, bad };
  Kind kind = Kind::text;
  uint8_t type = 0;    // header: the frame type
  uint8_t format = 0;  // header: 'A', 'B' or 'C'
  uint32_t value = 0;  // header: its four data bytes, low first
  uint8_t end = 0;     // subpacket: its frame end
  std::string data;    // subpacket: its bytes; text: the bytes
  std::string trace() const;
};

// A 32-bit value as a header's four data bytes.
inline std::string headerBytes(uint32_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
          static_cast<char>(value >> 24)};
}

// A hex header as a receiver sends it.
inline std::string receiverHeader(uint8_t type, uint32_t value = 0) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out =
      "**\x18"
      "B";
  uint32_t crc = 0;
  auto put = [&](uint8_t byte) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  };
  std::string body = std::string(1, static_cast<char>(type)) + headerBytes(value);
  for (char ch : body) {
    put(static_cast<uint8_t>(ch));
    crc = transfer::crc16Update(crc, static_cast<uint8_t>(ch));
  }
  crc = transfer::crc16Update(transfer::crc16Update(crc, 0), 0);
  put(static_cast<uint8_t>(crc >> 8));
  put(static_cast<uint8_t>(crc));
  out += "\r\x8a";
  if (type != zmodem::kFin && type != zmodem::kAck) out += '\x11';
  return out;
}

// ZRINIT with a buffer size (0: none) and the capability bits in ZF0.
inline std::string receiverInit(uint16_t bufferSize, uint8_t capabilities = 0x23) {
  return receiverHeader(zmodem::kRInit, bufferSize | static_cast<uint32_t>(capabilities) << 24);
}

class SenderStream {
 public:
  // Takes more of the line; returns the items completed by it.
  std::vector<StreamItem> feed(std::string_view bytes);
  // The receiver has asked for a restart: what still comes of the old
  // stream is dropped up to the next header.
  void hunt() {
    inData_ = false;
    hunting_ = true;
  }
  // The line has ended: what is left is read as text.
  std::vector<StreamItem> finish() {
    finishing_ = true;
    return feed({});
  }
  // Everything read so far, one trace word per item.
  const std::vector<std::string>& traces() const { return traces_; }
  // The file's bytes as the data subpackets put them, each at the
  // position its ZDATA named.
  const std::string& fileData() const { return file_; }
  // Bytes left over that form no complete item yet.
  std::size_t pending() const { return buffer_.size() - position_; }

 private:
  enum class Read { done, more, bad };
  Read readItem(StreamItem& item);
  Read readHeader(StreamItem& item);
  Read readSubpacket(StreamItem& item);
  // One unescaped byte; end is set to a frame end's letter instead.
  Read readEscaped(std::size_t& at, uint8_t& byte, uint8_t& end) const;

  static constexpr std::string_view kCancelStart{"\x18\x18\x18\x18\x18"};

  std::string buffer_;
  std::size_t position_ = 0;
  bool finishing_ = false;
  bool hunting_ = false;
  bool skipping_ = false;
  bool inData_ = false;  // subpackets follow
  bool crc32_ = false;   // they carry CRC-32
  std::size_t writeAt_ = 0;
  bool fileFrame_ = false;
  std::string file_;
  std::vector<std::string> traces_;
};

inline std::string StreamItem::trace() const {
  static const char* const kNames[] = {"ZRQINIT", "ZRINIT", "ZSINIT",     "ZACK",   "ZFILE", "ZSKIP",
                                       "ZNAK",    "ZABORT", "ZFIN",       "ZRPOS",  "ZDATA", "ZEOF",
                                       "ZFERR",   "ZCRC",   "ZCHALLENGE", "ZCOMPL", "ZCAN"};
  switch (kind) {
    case Kind::text: return "text:" + data;
    case Kind::cancel: return "cancel";
    case Kind::bad: return "bad";
    case Kind::header: {
      std::string name = type < 17 ? kNames[type] : "type" + std::to_string(type);
      return std::string(format == zmodem::kHex ? "hex " : "bin ") + name + " " + std::to_string(value);
    }
    case Kind::subpacket: return "sub " + std::to_string(data.size()) + " " + static_cast<char>(end);
  }
  return {};
}

inline SenderStream::Read SenderStream::readEscaped(std::size_t& at, uint8_t& byte, uint8_t& end) const {
  end = 0;
  for (;;) {
    if (at >= buffer_.size()) return Read::more;
    uint8_t ch = static_cast<uint8_t>(buffer_[at++]);
    if ((ch & 0x7F) == 0x11 || (ch & 0x7F) == 0x13) continue;  // flow control is not data
    if (ch != zmodem::kDle) {
      byte = ch;
      return Read::done;
    }
    if (at >= buffer_.size()) return Read::more;
    uint8_t next = static_cast<uint8_t>(buffer_[at++]);
    if (next >= zmodem::kCrcE && next <= zmodem::kCrcW) {
      end = next;
      return Read::done;
    }
    if (next == 'l') {
      byte = 0x7F;
    } else if (next == 'm') {
      byte = 0xFF;
    } else if ((next & 0x60) == 0x40) {
      byte = static_cast<uint8_t>(next ^ 0x40);
    } else {
      return Read::bad;  // CAN and the like: not an escape a sender makes
    }
    return Read::done;
  }
}

inline SenderStream::Read SenderStream::readHeader(StreamItem& item) {
  std::size_t at = position_ + 3;  // "*", ZDLE, format
  item.kind = StreamItem::Kind::header;
  item.format = static_cast<uint8_t>(buffer_[position_ + 2]);
  uint8_t bytes[9];
  if (item.format == zmodem::kHex) {
    auto digit = [](char ch) { return ch >= 'a' ? ch - 'a' + 10 : ch - '0'; };
    if (buffer_.size() < at + 16) return Read::more;
    uint32_t crc = 0;
    for (int i = 0; i < 7; ++i) {
      char high = buffer_[at + 2 * i], low = buffer_[at + 2 * i + 1];
      bytes[i] = static_cast<uint8_t>(digit(high) << 4 | digit(low));
      crc = transfer::crc16Update(crc, bytes[i]);
    }
    at += 14;
    if (crc != 0 || buffer_[at] != '\r' || static_cast<uint8_t>(buffer_[at + 1]) != 0x8A) return Read::bad;
    at += 2;
    if (bytes[0] != zmodem::kFin && bytes[0] != zmodem::kAck) {
      if (at >= buffer_.size()) return Read::more;
      if (buffer_[at] != '\x11') return Read::bad;
      ++at;
    }
  } else {
    bool crc32 = item.format == zmodem::kBin32;
    int count = crc32 ? 9 : 7;
    uint32_t crc = crc32 ? 0xFFFFFFFF : 0;
    for (int i = 0; i < count; ++i) {
      uint8_t end;
      Read r = readEscaped(at, bytes[i], end);
      if (r != Read::done) return r;
      if (end != 0) return Read::bad;
      crc = crc32 ? transfer::crc32Update(crc, bytes[i]) : transfer::crc16Update(crc, bytes[i]);
    }
    if (crc != (crc32 ? transfer::kCrc32Residue : 0)) return Read::bad;
    crc32_ = crc32;
  }
  item.type = bytes[0];
  item.value = bytes[1] | bytes[2] << 8 | bytes[3] << 16 | static_cast<uint32_t>(bytes[4]) << 24;
  position_ = at;
  inData_ = item.format != zmodem::kHex && (item.type == zmodem::kData || item.type == zmodem::kFile);
  fileFrame_ = item.type == zmodem::kData;
  if (fileFrame_) writeAt_ = item.value;
  return Read::done;
}

inline SenderStream::Read SenderStream::readSubpacket(StreamItem& item) {
  std::size_t at = position_;
  item.kind = StreamItem::Kind::subpacket;
  uint32_t crc = crc32_ ? 0xFFFFFFFF : 0;
  auto update = [&](uint8_t byte) {
    crc = crc32_ ? transfer::crc32Update(crc, byte) : transfer::crc16Update(crc, byte);
  };
  for (;;) {
    uint8_t byte, end;
    Read r = readEscaped(at, byte, end);
    if (r != Read::done) return r;
    if (end != 0) {
      item.end = end;
      update(end);
      break;
    }
    if (item.data.size() > 1024) return Read::bad;
    item.data += static_cast<char>(byte);
    update(byte);
  }
  for (int i = 0; i < (crc32_ ? 4 : 2); ++i) {
    uint8_t byte, end;
    Read r = readEscaped(at, byte, end);
    if (r != Read::done) return r;
    if (end != 0) return Read::bad;
    update(byte);
  }
  if (crc != (crc32_ ? transfer::kCrc32Residue : 0)) return Read::bad;
  if (item.end == zmodem::kCrcW) {
    if (at >= buffer_.size()) return Read::more;
    if (buffer_[at] == '\x11') ++at;  // the XON after a frame that wants an answer
  }
  position_ = at;
  inData_ = item.end == zmodem::kCrcG || item.end == zmodem::kCrcQ;
  if (fileFrame_) {
    if (file_.size() < writeAt_ + item.data.size()) file_.resize(writeAt_ + item.data.size());
    file_.replace(writeAt_, item.data.size(), item.data);
    writeAt_ += item.data.size();
  }
  return Read::done;
}

inline SenderStream::Read SenderStream::readItem(StreamItem& item) {
  while (skipping_) {
    // After a frame that does not read, up to the next pad or cancel.
    std::size_t at = buffer_.find_first_of("*\x18", position_);
    if (at == std::string::npos) {
      position_ = buffer_.size();
      return Read::more;
    }
    position_ = at;
    if (buffer_[at] == '*') {
      skipping_ = false;
      break;
    }
    std::size_t cans = std::min(buffer_.find_first_not_of('\x18', at), buffer_.size()) - at;
    if (cans >= kCancelStart.size()) {
      skipping_ = false;
    } else if (at + cans == buffer_.size()) {
      if (finishing_) position_ = buffer_.size();
      return Read::more;
    } else {
      position_ = at + cans;
    }
  }
  if (hunting_) {
    for (std::size_t at = buffer_.find("*\x18", position_); at != std::string::npos;
         at = buffer_.find("*\x18", at + 1)) {
      if (at + 2 >= buffer_.size()) break;
      if (buffer_[at + 2] >= 'A' && buffer_[at + 2] <= 'C') {
        position_ = at;
        hunting_ = false;
        return readItem(item);
      }
    }
    position_ = buffer_.size() >= 2 ? std::max(position_, buffer_.size() - 2) : position_;
    return Read::more;
  }
  std::size_t rest = buffer_.size() - position_;
  if (inData_) {
    // A sender may put a header between two subpackets (ZNAK to a garbled
    // header): it is read, and the data goes on after it.
    if (rest < 3) return Read::more;
    if (buffer_.compare(position_, 2, "*\x18") != 0 || buffer_[position_ + 2] < 'A' ||
        buffer_[position_ + 2] > 'C')
      return readSubpacket(item);
    // Data may look like a header's start too (with every control
    // escaped, 0x01 is ZDLE "A"): only a whole ZNAK is taken as one.
    SenderStream saved = *this;
    Read r = readHeader(item);
    if (r == Read::done && item.type == zmodem::kNak) {
      inData_ = true;
      fileFrame_ = saved.fileFrame_;
      return r;
    }
    if (r == Read::more && !finishing_) return r;
    *this = std::move(saved);
    item = StreamItem{};
    return readSubpacket(item);
  }
  std::string_view ahead(buffer_.data() + position_, rest);
  // The cancel sequence: eight CANs (five end a session) and backspaces.
  if (ahead.starts_with(kCancelStart)) {
    std::size_t end = ahead.find_first_not_of("\x18\b");
    if (end == std::string_view::npos) {
      if (!finishing_) return Read::more;
      end = ahead.size();
    }
    item.kind = StreamItem::Kind::cancel;
    position_ += end;
    return Read::done;
  }
  if (ahead.size() >= 3 && ahead[0] == '*' && ahead[1] == '\x18' && ahead[2] >= 'A' && ahead[2] <= 'C')
    return readHeader(item);
  if (ahead.starts_with("**")) {
    ++position_;  // the hex header's first ZPAD
    return readItem(item);
  }
  bool cancelSoFar =
      ahead.size() < kCancelStart.size() && ahead.find_first_not_of('\x18') == std::string_view::npos;
  if (!finishing_ && ((ahead.size() < 3 && ahead.starts_with("*")) || cancelSoFar)) return Read::more;
  // Anything else is text (the start command, "OO") up to the next pad or
  // CAN, or the end of the line (finish).
  std::size_t end = ahead.find_first_of("*\x18", 1);
  if (end == std::string_view::npos) {
    if (!finishing_) return Read::more;
    end = ahead.size();
  }
  item.kind = StreamItem::Kind::text;
  item.data = std::string(ahead.substr(0, end));
  position_ += end;
  return Read::done;
}

inline std::vector<StreamItem> SenderStream::feed(std::string_view bytes) {
  buffer_ += bytes;
  std::vector<StreamItem> items;
  while (position_ < buffer_.size()) {
    StreamItem item;
    Read r = readItem(item);
    if (r == Read::more) break;
    if (r == Read::bad) {
      // A receiver drops what it cannot read and hunts for the next header.
      item = StreamItem{};
      item.kind = StreamItem::Kind::bad;
      inData_ = false;
      skipping_ = true;
      ++position_;
    }
    traces_.push_back(item.trace());
    items.push_back(std::move(item));
  }
  if (position_ > 65536) {
    buffer_.erase(0, position_);
    position_ = 0;
  }
  return items;
}

}  // namespace support
