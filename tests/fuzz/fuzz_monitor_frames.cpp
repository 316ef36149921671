// Fuzz target: the monitor protocol's frame reader and payload readers.
//
// The first byte picks the sender (its low bit: viewer or door) and a read
// size of 1..64 bytes; the rest is the stream that sender sends. It is read
// twice, all at once and in reads of that size: where the reads end must
// not matter. Every frame is within its sender's limit and of a type the
// sender may send, and its payload goes through the payload readers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "pc/console/monitor_protocol.h"

namespace {

namespace monitor = pc::monitor;

struct Reading {
  std::vector<monitor::Frame> frames;
  bool failed = false;
};

Reading read(monitor::Sender sender, std::string_view bytes, std::size_t readSize) {
  monitor::FrameReader reader(sender);
  Reading reading;
  for (std::size_t at = 0; at < bytes.size(); at += readSize) {
    reader.feed(bytes.substr(at, readSize));
    while (auto frame = reader.next()) reading.frames.push_back(std::move(*frame));
  }
  reading.failed = reader.failed();
  return reading;
}

void checkPayload(monitor::Sender sender, const monitor::Frame& frame) {
  const std::size_t limit =
      sender == monitor::Sender::viewer ? monitor::kMaxViewerPayload : monitor::kMaxDoorPayload;
  fuzz::check(frame.payload.size() <= limit, "a frame is within its sender's limit");
  if (sender == monitor::Sender::viewer) {
    fuzz::check(frame.type == monitor::FrameType::attach || frame.type == monitor::FrameType::query ||
                    frame.type == monitor::FrameType::size || frame.type == monitor::FrameType::keys,
                "a viewer's frame is of a viewer's type");
  } else {
    fuzz::check(frame.type == monitor::FrameType::info || frame.type == monitor::FrameType::role ||
                    frame.type == monitor::FrameType::display || frame.type == monitor::FrameType::end,
                "a door's frame is of a door's type");
  }
  if (auto type = monitor::parseAttach(frame.payload)) {
    fuzz::check(!type->empty() && type->size() <= monitor::kMaxTerminalType, "a terminal type is 1..64 long");
    fuzz::check(monitor::parseAttach(monitor::attachPayload(*type)) == type, "an attach reads back");
  }
  if (auto size = monitor::parseSize(frame.payload)) {
    fuzz::check(monitor::sizePayload(*size) == frame.payload, "a size reads back");
  }
  monitor::parseQuery(frame.payload);
  monitor::infoValue(frame.payload, "pid");
}

bool sameFrames(const Reading& a, const Reading& b) {
  if (a.failed != b.failed || a.frames.size() != b.frames.size()) return false;
  for (std::size_t i = 0; i < a.frames.size(); ++i)
    if (a.frames[i].type != b.frames[i].type || a.frames[i].payload != b.frames[i].payload) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const monitor::Sender sender = data[0] & 1 ? monitor::Sender::door : monitor::Sender::viewer;
  const std::size_t readSize = (data[0] >> 1) % 64 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Reading whole = read(sender, bytes, bytes.empty() ? 1 : bytes.size());
  Reading pieces = read(sender, bytes, readSize);
  fuzz::check(sameFrames(whole, pieces), "where the reads end does not matter");
  for (const monitor::Frame& frame : whole.frames) checkPayload(sender, frame);
  return 0;
}
