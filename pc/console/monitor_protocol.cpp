/*
 * Encodes and decodes the frames that viewers and the door exchange, and the payloads inside them.
 * Received bytes go through feed(), which gathers a frame in partial_ over as many calls as it
 * takes and then queues it; next() hands the queue out in order. The payload parsers keep no state
 * and run apart from the reader, so a frame that feed() accepted can still carry a payload its
 * parser rejects.
 */
#include "pc/console/monitor_protocol.h"

#include <algorithm>
#include <cctype>

namespace pc::monitor {
namespace {

constexpr FrameType kViewerFrames[] = {FrameType::attach, FrameType::query, FrameType::size, FrameType::keys};
constexpr FrameType kDoorFrames[] = {FrameType::info, FrameType::role, FrameType::display, FrameType::end};

// Goes from the highest byte down: the bytes 34 12 give 0x12, then 0x1234. The caller must make
// sure that at + count lies within bytes.
uint32_t readLittle(std::string_view bytes, std::size_t at, std::size_t count) {
  uint32_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

void appendLittle(std::string& out, uint32_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

void appendFrame(std::string& out, FrameType type, std::string_view payload) {
  out += static_cast<char>(type);
  appendLittle(out, static_cast<uint32_t>(payload.size()), 4);
  out += payload;
}

// The direction counts as well as the letter: a 'D' coming from a viewer fails the stream.
bool FrameReader::accepts(uint8_t type) const {
  const auto* begin = sender_ == Sender::viewer ? std::begin(kViewerFrames) : std::begin(kDoorFrames);
  const auto* end = sender_ == Sender::viewer ? std::end(kViewerFrames) : std::end(kDoorFrames);
  return std::find(begin, end, static_cast<FrameType>(type)) != end;
}

bool FrameReader::feed(std::string_view bytes) {
  const std::size_t limit = sender_ == Sender::viewer ? kMaxViewerPayload : kMaxDoorPayload;
  while (!failed_ && !bytes.empty()) {
    // The header first, checked as soon as it is whole: a frame over the
    // limit is refused before its payload is kept.
    if (partial_.size() < kHeaderSize) {
      std::size_t take = std::min(kHeaderSize - partial_.size(), bytes.size());
      partial_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (partial_.size() < kHeaderSize) break;
      if (!accepts(static_cast<uint8_t>(partial_[0])) || readLittle(partial_, 1, 4) > limit) {
        failed_ = true;
        break;
      }
    }
    const std::size_t length = readLittle(partial_, 1, 4);
    // Runs in the same pass as the header, so a frame of length 0 completes here even when bytes
    // is already used up.
    std::size_t take = std::min(kHeaderSize + length - partial_.size(), bytes.size());
    partial_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (partial_.size() == kHeaderSize + length) {
      frames_.push_back({static_cast<FrameType>(partial_[0]), partial_.substr(kHeaderSize)});
      partial_.clear();
    }
  }
  // Frames queued before the bad one stay, and next() still returns them.
  if (failed_) partial_.clear();
  return !failed_;
}

std::optional<Frame> FrameReader::next() {
  if (frames_.empty()) return std::nullopt;
  Frame frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

std::string attachPayload(std::string_view terminalType) {
  std::string payload(1, static_cast<char>(kVersion));
  payload += terminalType;
  return payload;
}

std::optional<std::string> parseAttach(std::string_view payload) {
  if (payload.empty() || static_cast<uint8_t>(payload[0]) != kVersion) return std::nullopt;
  std::string_view type = payload.substr(1);
  if (type.empty() || type.size() > kMaxTerminalType || !std::all_of(type.begin(), type.end(), [](char ch) {
        // Without the cast a byte above 0x7F could reach isalnum as a negative value, which is
        // undefined.
        return std::isalnum(static_cast<unsigned char>(ch)) ||
               std::string_view("-+._").find(ch) != std::string_view::npos;
      }))
    return std::nullopt;
  return std::string(type);
}

bool parseQuery(std::string_view payload) {
  return payload.size() == 1 && static_cast<uint8_t>(payload[0]) == kVersion;
}

// The result points into payload, which must outlive it.
std::string_view infoValue(std::string_view payload, std::string_view name) {
  while (!payload.empty()) {
    std::size_t end = payload.find('\n');
    std::string_view line = payload.substr(0, end);
    // The length test keeps line[name.size()] in range; the '=' test keeps "pid" from matching
    // "pidx=1".
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=')
      return line.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    payload.remove_prefix(end + 1);
  }
  return {};
}

std::string sizePayload(TerminalSize size) {
  std::string payload;
  // Two bytes hold at most 65535; unclamped, 65536 rows would be sent as 0, which means unknown.
  appendLittle(payload, static_cast<uint32_t>(std::clamp(size.rows, 0, 0xFFFF)), 2);
  appendLittle(payload, static_cast<uint32_t>(std::clamp(size.columns, 0, 0xFFFF)), 2);
  return payload;
}

std::optional<TerminalSize> parseSize(std::string_view payload) {
  if (payload.size() != 4) return std::nullopt;
  return TerminalSize{static_cast<int>(readLittle(payload, 0, 2)),
                      static_cast<int>(readLittle(payload, 2, 2))};
}

}  // namespace pc::monitor
