// Fuzz target: the receiver's side of the sender's data frames.
//
// The first byte picks the framing (CRC-32 or CRC-16, controls escaped or
// not, the subpacket end), the second the byte the encoder sent last, the
// third a step size of 1..64 bytes; the rest, up to 1024 bytes, is data.
// The sender frames the data as a ZDATA header and one subpacket, and a
// receiver reading the line, at once or in steps, gets exactly the data
// and the end back with good CRCs. The whole input is then read as a line
// a receiver might get: at once and in steps the same items come out, and
// no subpacket longer than 1024 bytes is taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "fuzz_support.h"
#include "tests/support/zmodem_stream.h"
#include "transfer/zmodem.h"

namespace {

std::string output;

void putChar(comm::PortRecord*, uint8_t ch) {
  output += static_cast<char>(ch);
  comm::setCommStatus(comm::status::kSuccess);
}

std::vector<support::StreamItem> readLine(std::string_view line, std::size_t step) {
  support::SenderStream stream;
  std::vector<support::StreamItem> items;
  for (std::size_t at = 0; at < line.size(); at += step) {
    for (auto& item : stream.feed(line.substr(at, step))) items.push_back(std::move(item));
  }
  for (auto& item : stream.finish()) items.push_back(std::move(item));
  return items;
}

std::vector<std::string> traces(const std::vector<support::StreamItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.trace() + "|" + item.data);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::installPortLayerOnce({.putChar = putChar});

  fuzz::InputReader input(data, size);
  uint8_t kind = input.byte();
  uint8_t lastSent = input.byte();
  std::size_t step = input.byte() % 64 + 1;
  std::string_view payload = input.rest().substr(0, transfer::kMaxDataLength);

  comm::PortRecord port;
  port.ownBuffers = false;  // every byte through putChar
  transfer::ProtocolRecord protocol;
  protocol.port = &port;
  transfer::ZmodemRecord zm;
  zm.protocol = &protocol;
  zm.crc32Allowed = (kind & 1) != 0;
  zm.escapeControls = (kind & 2) != 0;
  static constexpr uint8_t kEnds[] = {transfer::zm::kCrcE, transfer::zm::kCrcG, transfer::zm::kCrcQ,
                                      transfer::zm::kCrcW};
  zm.frameEnd = kEnds[(kind >> 2) & 3];
  zm.lastSentByte = lastSent;

  output.clear();
  zm.txHeaderData = transfer::headerValue(1234);
  transfer::sendBinaryHeader(zm, transfer::zm::kData);
  std::copy(payload.begin(), payload.end(), zm.dataBuffer.begin());
  zm.dataLength = static_cast<uint16_t>(payload.size());
  transfer::buildSubpacket(zm, zm.dataBuffer.data(), zm.dataLength);
  transfer::sendSubpacket(zm);
  std::string line = output;

  for (std::size_t by : {line.size() + 1, step}) {
    std::vector<support::StreamItem> items = readLine(line, by);
    fuzz::check(items.size() == 2, "a header and a subpacket");
    fuzz::check(items[0].kind == support::StreamItem::Kind::header && items[0].type == transfer::zm::kData &&
                    items[0].value == 1234,
                "the ZDATA header reads back");
    fuzz::check(items[1].kind == support::StreamItem::Kind::subpacket && items[1].end == zm.frameEnd &&
                    items[1].data == payload,
                "the subpacket reads back with its data and end");
  }

  std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::vector<support::StreamItem> whole = readLine(raw, raw.size() + 1);
  fuzz::check(traces(whole) == traces(readLine(raw, step)), "the same items at once and in steps");
  for (const auto& item : whole)
    fuzz::check(item.kind != support::StreamItem::Kind::subpacket || item.data.size() <= 1024,
                "no subpacket over 1024 bytes");
  return 0;
}
