// The monitor protocol: how a viewer watches a door's local screen and
// types on its keyboard over the door's monitor socket (a Unix stream
// socket).
//
// Both ways the stream is a run of frames:
//
//   offset 0  type     one byte, a letter (below)
//   offset 1  length   the payload's length, four bytes little-endian
//   offset 5  payload  length bytes
//
// A viewer's frames:
//   'A' attach  version byte (1), then the viewer's terminal type (TERM:
//               1..64 letters, digits and "-+._"). Must come first; the
//               viewer then watches, and types while it holds the keyboard.
//   'Q' query   version byte: the door answers with 'I' and nothing more.
//   'S' size    the viewer's terminal rows and columns, two bytes each,
//               little-endian; may come at any time after 'A'.
//   'K' keys    the bytes the viewer's terminal sent (1..4096), decoded by
//               the door as its own terminal's key sequences.
// The door's frames:
//   'I' info    "name=value" lines, each ending in LF: program, pid,
//               viewers (how many watch), and screen (the text of the
//               screen's first row, trailing blanks removed).
//   'R' role    one byte: 1 the viewer holds the keyboard, 0 it watches.
//               The first viewer attached holds it; when it leaves, the one
//               attached longest after it does.
//   'D' display terminal bytes (UTF-8 text, ANSI sequences) that bring the
//               viewer's terminal up to date with the screen, as the sysop's
//               own terminal is drawn; the first one after attaching, and
//               the first after the viewer fell behind, draw it whole.
//   'E' end     the door has ended: a line of text saying so.
//
// A frame of an unknown type, a payload over the limit of its direction or
// a malformed payload ends the connection of who sent it, and nobody else's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "pc/console/render.h"

namespace pc::monitor {

inline constexpr uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 5;
// A viewer's frames are small: a key burst, a terminal type.
inline constexpr std::size_t kMaxViewerPayload = 4096;
// A full drawing of the largest screen (80x50, every cell with its own
// colours) is about 100 KB; a megabyte is far beyond it and still bounded.
inline constexpr std::size_t kMaxDoorPayload = 1 << 20;
inline constexpr std::size_t kMaxTerminalType = 64;

enum class FrameType : uint8_t {
  attach = 'A',
  query = 'Q',
  size = 'S',
  keys = 'K',
  info = 'I',
  role = 'R',
  display = 'D',
  end = 'E',
};

enum class Sender { viewer, door };

struct Frame {
  FrameType type;
  std::string payload;
};

void appendFrame(std::string& out, FrameType type, std::string_view payload);

// Splits the stream of one sender into frames.
class FrameReader {
 public:
  explicit FrameReader(Sender sender) : sender_(sender) {}
  // Takes bytes as they arrive; false from the first malformed frame on
  // (an unknown type or a payload over the limit), after which nothing
  // more is read.
  bool feed(std::string_view bytes);
  // The next complete frame, in order.
  std::optional<Frame> next();
  bool failed() const { return failed_; }

 private:
  bool accepts(uint8_t type) const;

  Sender sender_;
  std::string partial_;  // the start of a frame not yet complete
  std::deque<Frame> frames_;
  bool failed_ = false;
};

std::string attachPayload(std::string_view terminalType);
// The terminal type of an attach (or a query, which has none): nullopt
// when the version is not ours or the type is not a terminal's name.
std::optional<std::string> parseAttach(std::string_view payload);
bool parseQuery(std::string_view payload);

// The value of a "name=value" line of an info payload; empty when absent.
std::string_view infoValue(std::string_view payload, std::string_view name);

std::string sizePayload(TerminalSize size);
std::optional<TerminalSize> parseSize(std::string_view payload);

}  // namespace pc::monitor
