// Fuzz target: the ZMODEM header reader, on what a receiver sends.
//
// The first six bytes pick a header the sender makes (type, four data
// bytes, and its kind: hex, binary with CRC-16 or CRC-32, controls escaped
// or not), the seventh a step size of 1..16 bytes; the rest is the line. The
// line is read all at once and in steps of that size, as the sender reads
// what has arrived at each of its steps: unless flow-control characters
// (which the hunt skips only while more input waits) are among it, the same
// headers, errors and cancels come out. The reader returns "no header yet"
// only with nothing left waiting. After the line the sender's own header
// is read back whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "fuzz_support.h"
#include "transfer/zmodem.h"

namespace {

using transfer::HeaderRead;

// The line as the port's input and output: what has arrived so far of the
// receiver's bytes, and what the sender wrote.
struct Wire {
  std::string_view input;
  std::size_t position = 0;
  std::size_t arrived = 0;
  std::string output;
};
Wire wire;

bool charReady(comm::PortRecord*) { return wire.position < wire.arrived; }

void getChar(comm::PortRecord*, uint8_t& ch) {
  if (wire.position >= wire.arrived) {
    ch = 255;
    comm::setCommStatus(comm::status::kNothingWaiting);
    return;
  }
  ch = static_cast<uint8_t>(wire.input[wire.position++]);
  comm::setCommStatus(comm::status::kSuccess);
}

void putChar(comm::PortRecord*, uint8_t ch) {
  wire.output += static_cast<char>(ch);
  comm::setCommStatus(comm::status::kSuccess);
}

struct Event {
  HeaderRead read;
  uint8_t type;
  std::array<uint8_t, 4> data;
  bool operator==(const Event&) const = default;
};

// Reads the line, step bytes arriving at a time, as the sender would:
// every header taken starts the hunt again; a cancel ends the reading.
std::vector<Event> readLine(transfer::ZmodemRecord& zm, std::string_view line, std::size_t step) {
  wire = Wire{};
  wire.input = line;
  zm.headerState = transfer::HeaderState::hunting;
  zm.canCount = 0;
  std::vector<Event> events;
  while (wire.position < line.size()) {
    wire.arrived = std::min(line.size(), wire.position + step);
    while (charReady(nullptr)) {
      const HeaderRead read = transfer::readHeader(zm);
      fuzz::check(read != HeaderRead::none || !charReady(nullptr), "no header yet only with nothing waiting");
      if (read == HeaderRead::none) break;
      if (read == HeaderRead::complete) {
        events.push_back({read, zm.rxFrameType, zm.rxHeaderData});
      } else {
        events.push_back({read, 0, {}});
      }
      if (read == HeaderRead::cancelled) return events;
    }
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::installPortLayerOnce({.getChar = getChar, .putChar = putChar, .charReady = charReady});

  fuzz::InputReader input(data, size);
  comm::PortRecord port;
  transfer::ProtocolRecord protocol;
  protocol.port = &port;
  transfer::ZmodemRecord zm;
  zm.protocol = &protocol;

  uint8_t type = input.byte();
  std::array<uint8_t, 4> headerData{input.byte(), input.byte(), input.byte(), input.byte()};
  uint8_t kind = input.byte();
  std::size_t step = input.byte() % 16 + 1;
  std::string_view line = input.rest();

  std::vector<Event> whole = readLine(zm, line, line.size() + 1);
  std::vector<Event> steps = readLine(zm, line, step);
  if (line.find_first_of("\x11\x13") == std::string_view::npos)
    fuzz::check(whole == steps, "the same headers whether the line arrives at once or in steps");

  zm.escapeControls = (kind & 4) != 0;
  zm.crc32Allowed = (kind & 2) != 0;
  zm.txHeaderData = headerData;
  zm.lastSentByte = 0;
  wire = Wire{};
  (kind & 1) ? transfer::sendHexHeader(zm, type) : transfer::sendBinaryHeader(zm, type);
  std::string header = wire.output;
  std::vector<Event> back = readLine(zm, header, step);
  fuzz::check(back.size() == 1 && back[0] == Event{HeaderRead::complete, type, headerData},
              "the sender's own header reads back whole");
  return 0;
}
