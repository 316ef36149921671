#include "pc/console/utf8_line.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/console/cp437.h"
#include "pc/console/render.h"

namespace pc {
namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kFf = 0x0C;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCan = 0x18;  // also ZMODEM's ZDLE
constexpr int kScreenWidth = 80;
// The sysop's screen takes at most five numbers in a sequence, of a few
// digits each; anything longer is no sequence it carries out, and goes on
// as it came.
constexpr std::size_t kMaxParameters = 5;
constexpr std::size_t kMaxSequence = 32;
// CAN bytes in a row that cancel a ZMODEM transfer (the sender's abort
// sends eight or more; escaped data never has two).
constexpr int kCancelRun = 5;
constexpr std::string_view kClearAndHome = "\x1b[2J\x1b[H";
// ZMODEM headers (ZDLE is \030): ZPAD ZDLE and the format, hex, binary or
// binary with a 32-bit CRC, begin every one; a ZFIN header is one of type
// 8, whose pads make it one that escaped data cannot imitate.
constexpr std::string_view kHeaderStarts[] = {"*\030B", "*\030A", "*\030C"};
constexpr std::string_view kFinHeaders[] = {"**\030B08", "*\030A\010", "*\030C\010"};

bool endsWith(const std::string& text, std::string_view tail) {
  return std::string_view(text).ends_with(tail);
}

}  // namespace

void Utf8Output::translate(uint8_t byte, std::string& out) {
  watchTransfer(byte);
  if (transferring_) {
    out += static_cast<char>(byte);
    state_ = State::text;
    column_ = 0;
    return;
  }
  switch (state_) {
    case State::text: takeText(byte, out); break;
    case State::escape:
      if (byte == '[') {
        sequence_ = "[";
        state_ = State::sequence;
        return;
      }
      // Not a sequence the sysop's screen knows: the caller's terminal
      // makes of it what it will, and the column is no longer certain.
      out += static_cast<char>(kEsc);
      out += static_cast<char>(byte);
      state_ = State::text;
      column_ = 0;
      break;
    case State::sequence:
      sequence_ += static_cast<char>(byte);
      if ((byte >= '0' && byte <= '9') || byte == ';' || byte == '=' || byte == '?') {
        if (sequence_.size() < kMaxSequence) return;
        out += static_cast<char>(kEsc);
        out += sequence_;
        state_ = State::text;
        column_ = 0;
        return;
      }
      state_ = State::text;
      finishSequence(byte, out);
      break;
  }
}

void Utf8Output::takeText(uint8_t byte, std::string& out) {
  switch (byte) {
    case kEsc: state_ = State::escape; return;
    case kBel: out += static_cast<char>(byte); return;
    case kCan:
      // As itself: it may begin a ZMODEM header, and shows as nothing there.
      out += static_cast<char>(byte);
      column_ = 0;
      return;
    case kLf: out += static_cast<char>(byte); return;
    case kBs:
      out += static_cast<char>(byte);
      if (column_ > 1) --column_;
      return;
    case kCr:
      out += static_cast<char>(byte);
      column_ = 1;
      return;
    case kFf:
      out += kClearAndHome;
      column_ = 1;
      return;
    default: out += cp437::glyph(byte); advance(out);
  }
}

void Utf8Output::advance(std::string& out) {
  if (column_ == 0) return;
  if (column_ < kScreenWidth) {
    ++column_;
    return;
  }
  out += "\r\n";
  column_ = 1;
}

void Utf8Output::finishSequence(uint8_t finalByte, std::string& out) {
  // The numbers as the sysop's screen reads them: a missing or unreadable
  // one counts as 1.
  int values[kMaxParameters];
  bool given[kMaxParameters];
  std::size_t count = 0;
  std::string_view rest = std::string_view(sequence_).substr(1, sequence_.size() - 2);
  bool tooMany = false;
  for (;;) {
    std::size_t semicolon = rest.find(';');
    std::string digits;
    for (char ch : rest.substr(0, semicolon))
      if (ch >= '0' && ch <= '9') digits += ch;
    if (count == kMaxParameters) {
      tooMany = true;
      break;
    }
    int value = 0;
    auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    given[count] = !digits.empty() && failure == std::errc() && end == digits.data() + digits.size();
    values[count] = given[count] ? value : 1;
    ++count;
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  const auto raw = [&] {
    out += static_cast<char>(kEsc);
    out += sequence_;
  };
  if (tooMany) {
    raw();
    column_ = 0;
    return;
  }
  const int p1 = values[0];
  const int p2 = count > 1 ? values[1] : 1;
  switch (finalByte) {
    case 'm':
      selectGraphicRendition(values, count);
      appendSgr(out, attr_);
      return;
    case 'J':
      // A bare erase clears the whole screen there, and that homes.
      if (!given[0] || p1 == 2) {
        out += kClearAndHome;
        column_ = 1;
        return;
      }
      break;
    case 'H':
    case 'f': column_ = p2 <= kScreenWidth ? std::max(p2, 1) : 0; break;
    case 'C':
      if (column_ != 0) column_ = column_ + std::max(p1, 1) <= kScreenWidth ? column_ + std::max(p1, 1) : 0;
      break;
    case 'D':
      if (column_ != 0) column_ = std::max(column_ - std::max(p1, 1), 1);
      break;
    case 's': savedColumn_ = column_; break;
    case 'u': column_ = savedColumn_; break;
    case 'A':
    case 'B':
    case 'K':
    case 'h':
    case 'l': break;
    default: column_ = 0; break;
  }
  raw();
}

// The attribute as the sysop's screen derives it: colours set on the
// unreversed attribute, bold as the bright foreground, blink as bit 7.
void Utf8Output::selectGraphicRendition(const int* values, std::size_t count) {
  const auto swapped = [](uint8_t attr) { return static_cast<uint8_t>(attr << 4 | attr >> 4); };
  for (std::size_t i = 0; i < count; ++i) {
    if (reverse_) attr_ = swapped(attr_);
    const auto fg = static_cast<uint8_t>(attr_ & 0x0F);
    const auto bg = static_cast<uint8_t>(attr_ & 0xF0);
    const int value = values[i];
    if (value == 0) {
      attr_ = 0x07;
      bold_ = blink_ = reverse_ = false;
    } else if (value == 1 || value == 4) {
      bold_ = true;
    } else if (value == 5 || value == 6) {
      blink_ = true;
    } else if (value == 7) {
      reverse_ = true;
    } else if (value == 8) {
      attr_ = 0x00;
    } else if (value == 27) {
      reverse_ = false;
    } else if (value >= 30 && value <= 37) {
      attr_ = static_cast<uint8_t>(bg | kAnsiColour[value - 30]);
    } else if (value >= 40 && value <= 47) {
      attr_ = static_cast<uint8_t>(fg | kAnsiColour[value - 40] << 4);
    }
    if (reverse_) attr_ = swapped(attr_);
    if (bold_) attr_ |= 0x08;
    if (blink_) attr_ |= 0x80;
  }
}

void Utf8Output::watchTransfer(uint8_t byte) {
  cancels_ = byte == kCan ? cancels_ + 1 : 0;
  recent_ += static_cast<char>(byte);
  if (recent_.size() > 8) recent_.erase(0, recent_.size() - 8);
  const auto endsWithAny = [&](const auto& tails) {
    return std::any_of(std::begin(tails), std::end(tails),
                       [&](std::string_view tail) { return endsWith(recent_, tail); });
  };
  if (!transferring_) {
    transferring_ = endsWithAny(kHeaderStarts);
    finishing_ = false;
    return;
  }
  if (endsWithAny(kFinHeaders)) finishing_ = true;
  if ((finishing_ && endsWith(recent_, "OO")) || cancels_ >= kCancelRun) {
    transferring_ = false;
    recent_.clear();
  }
}

void Utf8Input::translate(const uint8_t* data, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t byte = data[i];
    if (due_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        code_ = code_ << 6 | (byte & 0x3F);
        if (--due_ == 0) finish(out);
        continue;
      }
      // Cut short: the sequence so far is one unknown character.
      out += '?';
      due_ = 0;
    }
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      code_ = byte & 0x1F, least_ = 0x80, due_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      code_ = byte & 0x0F, least_ = 0x800, due_ = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      code_ = byte & 0x07, least_ = 0x10000, due_ = 3;
    } else {
      out += '?';
    }
  }
}

void Utf8Input::finish(std::string& out) {
  const bool valid = code_ >= least_ && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
  const std::optional<uint8_t> byte = valid ? cp437::fromUnicode(code_) : std::nullopt;
  out += static_cast<char>(byte.value_or('?'));
}

namespace {

class Utf8Line final : public Line {
 public:
  explicit Utf8Line(std::shared_ptr<Line> wire) : wire_(std::move(wire)) {}

  std::size_t read(uint8_t* buffer, std::size_t max) override {
    if (decoded_.empty() && max > 0) {
      raw_.resize(max);
      std::size_t got = wire_->read(raw_.data(), max);
      if (output_.transferring())
        decoded_.append(reinterpret_cast<const char*>(raw_.data()), got);
      else
        input_.translate(raw_.data(), got, decoded_);
    }
    std::size_t taken = std::min(max, decoded_.size());
    std::copy_n(decoded_.begin(), taken, buffer);
    decoded_.erase(0, taken);
    return taken;
  }
  bool readable() override { return !decoded_.empty() || wire_->readable(); }
  std::size_t bufferedInput() const override { return decoded_.size() + wire_->bufferedInput(); }
  void discardInput() override {
    decoded_.clear();
    wire_->discardInput();
  }

  // A byte is taken once its translation is queued; what the wire did not
  // take of it goes first the next time, and until it has gone the line
  // takes nothing more.
  std::size_t write(const uint8_t* data, std::size_t count) override {
    if (!sendPending()) return 0;
    std::size_t taken = 0;
    while (taken < count && pending_.empty()) {
      output_.translate(data[taken++], pending_);
      sendPending();
    }
    return taken;
  }
  void flush() override {
    sendPending();
    wire_->flush();
  }
  std::size_t pendingOutput() const override { return pending_.size() + wire_->pendingOutput(); }

  // The wire's, but no CTS while a translation waits to go.
  uint8_t modemLines() const override {
    const uint8_t lines = wire_->modemLines();
    return pending_.empty() ? lines : static_cast<uint8_t>(lines & ~modem_line::kCts);
  }
  void setDtr(bool on) override { wire_->setDtr(on); }
  void setRts(bool on) override { wire_->setRts(on); }
  void setLineSettings(uint32_t baud, uint8_t dataBits, uint8_t parity, uint8_t stopBits) override {
    wire_->setLineSettings(baud, dataBits, parity, stopBits);
  }
  void sendBreak() override { wire_->sendBreak(); }
  int pollFd() const override { return wire_->pollFd(); }
  short pollEvents() const override { return wire_->pollEvents(); }
  void notePolled(const pollfd& polled) override { wire_->notePolled(polled); }
  std::optional<int64_t> nextEventAt() const override { return wire_->nextEventAt(); }
  uint64_t bytesMoved() const override { return wire_->bytesMoved(); }
  bool answered() const override { return wire_->answered(); }
  bool answer(std::string& error, CallerWait wait) override { return wire_->answer(error, wait); }
  void setLocalTimeSource(LocalTimeSource localTime) override { wire_->setLocalTimeSource(localTime); }

 private:
  // True once nothing translated waits for the wire.
  bool sendPending() {
    if (pending_.empty()) return true;
    std::size_t sent = wire_->write(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
    pending_.erase(0, sent);
    return pending_.empty();
  }

  std::shared_ptr<Line> wire_;
  Utf8Output output_;
  Utf8Input input_;
  std::string pending_;
  std::string decoded_;
  std::vector<uint8_t> raw_;
};

}  // namespace

std::unique_ptr<Line> makeUtf8Line(std::shared_ptr<Line> wire) {
  return std::make_unique<Utf8Line>(std::move(wire));
}

}  // namespace pc
