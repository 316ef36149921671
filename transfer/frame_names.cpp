/*
 * Turns a frame's type and data bytes into the text written to the transfer trace. The type
 * indexes a table of names, and fieldOf then decides whether the four bytes are shown as one
 * number, as flags or not at all. The trace functions put the direction's arrow in front and pass
 * the line to pc::trace::write.
 */
#include "transfer/frame_names.h"

#include <cstdio>

#include "transfer/zmodem.h"

namespace transfer {
namespace {

// Every frame type ZMODEM has, in order of their numbers.
constexpr std::string_view kFrameTypeNames[] = {
    "ZRQINIT", "ZRINIT", "ZSINIT", "ZACK", "ZFILE",      "ZSKIP",  "ZNAK", "ZABORT",   "ZFIN",     "ZRPOS",
    "ZDATA",   "ZEOF",   "ZFERR",  "ZCRC", "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT", "ZCOMMAND", "ZSTDERR"};
// The type number is the index, so a name dropped or inserted ahead of either entry stops the
// build.
static_assert(kFrameTypeNames[zm::kRPos] == "ZRPOS" && kFrameTypeNames[zm::kCancelFrame] == "ZCAN");

// How a type's data bytes read.
enum class Field : uint8_t { flags, position, none };

Field fieldOf(uint8_t type) {
  switch (type) {
    case zm::kRPos:
    case zm::kData:
    case zm::kEof:
    case zm::kAck:
    case zm::kCrc: return Field::position;
    case zm::kRInit:
    case zm::kFile:
    case zm::kRqInit: return Field::flags;
    default: return Field::none;
  }
}

const char* arrow(FrameDirection direction) { return direction == FrameDirection::sent ? "-> " : "<- "; }

}  // namespace

std::string frameTypeName(uint8_t type) {
  // Twenty names cover types 0 to 19; 20 gives "frame type 20".
  if (type < std::size(kFrameTypeNames)) return std::string(kFrameTypeNames[type]);
  return "frame type " + std::to_string(type);
}

std::string describeHeader(uint8_t type, const std::array<uint8_t, 4>& data) {
  std::string text = frameTypeName(type);
  switch (fieldOf(type)) {
    case Field::position:
      text += (type == zm::kData ? " at " : " ") + std::to_string(headerValueOf(data));
      break;
    case Field::flags: {
      // With all four bytes zero the name stands alone, so a ZFILE without options reads just
      // "ZFILE".
      if (headerValueOf(data) == 0) break;
      char flags[64];
      // ZRINIT's buffer size is in its first two bytes, low first.
      if (type == zm::kRInit)
        std::snprintf(flags, sizeof flags, " flags %02Xh, buffer %u", data[zm::kF0],
                      static_cast<unsigned>(data[0] | data[1] << 8));
      else
        std::snprintf(flags, sizeof flags, " flags %02Xh %02Xh %02Xh %02Xh", data[zm::kF0], data[zm::kF1],
                      data[zm::kF2], data[zm::kF3]);
      text += flags;
      break;
    }
    case Field::none: break;
  }
  return text;
}

std::string describeFileInfo(std::string_view info) {
  const std::size_t nameEnd = info.find('\0');
  std::string text = "name " + std::string(info.substr(0, nameEnd));
  if (nameEnd == std::string_view::npos) return text;
  std::string_view rest = info.substr(nameEnd + 1);
  // The explicit length 2 keeps the NUL among the delimiters. "a.txt", NUL, "1200 0" gives size
  // 1200; a second NUL straight after the name gives no size.
  rest = rest.substr(0, rest.find_first_of(std::string_view(" \0", 2)));
  if (!rest.empty()) text += ", size " + std::string(rest);
  return text;
}

// Does not ask whether the topic is on: callers check first, as traceHeader does.
void writeHeaderTrace(FrameDirection direction, uint8_t type, const std::array<uint8_t, 4>& data) {
  pc::trace::write(pc::trace::Topic::transfer, arrow(direction) + describeHeader(type, data));
}

void traceFileInfo(FrameDirection direction, std::string_view info) {
  if (!pc::trace::on(pc::trace::Topic::transfer)) return;
  pc::trace::write(pc::trace::Topic::transfer,
                   arrow(direction) + ("ZFILE subpacket: " + describeFileInfo(info)));
}

void traceFrameEvent(FrameDirection direction, std::string_view what) {
  if (!pc::trace::on(pc::trace::Topic::transfer)) return;
  pc::trace::write(pc::trace::Topic::transfer, arrow(direction) + std::string(what));
}

}  // namespace transfer
