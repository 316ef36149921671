// ZMODEM frames by name, as the call's trace shows them: the header's type
// and what its four data bytes say (a position, a count, the receiver's
// flags), and a ZFILE subpacket's name and size. The sender and the
// receiver share them, and trace each header where they send or read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/host/trace.h"

namespace transfer {

// "ZRINIT", "ZDATA", ...; "frame type N" for a type ZMODEM does not have.
std::string frameTypeName(uint8_t type);
// The header as text: "ZDATA at 4096", "ZRPOS 0", "ZEOF 12000",
// "ZRINIT flags 23h, buffer 0", "ZFILE".
std::string describeHeader(uint8_t type, const std::array<uint8_t, 4>& data);
// A ZFILE subpacket's name and what follows it: "name a.txt, size 1200".
std::string describeFileInfo(std::string_view info);

enum class FrameDirection : uint8_t { sent, received };

// Traces a header sent or read, or a ZFILE subpacket, when transfers are
// traced.
void writeHeaderTrace(FrameDirection direction, uint8_t type, const std::array<uint8_t, 4>& data);
inline void traceHeader(FrameDirection direction, uint8_t type, const std::array<uint8_t, 4>& data) {
  if (pc::trace::on(pc::trace::Topic::transfer)) [[unlikely]]
    writeHeaderTrace(direction, type, data);
}
void traceFileInfo(FrameDirection direction, std::string_view info);
// Traces something else of the frame layer: a damaged header, a cancel.
void traceFrameEvent(FrameDirection direction, std::string_view what);

}  // namespace transfer
