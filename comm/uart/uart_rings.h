// The UART layer's foreground side of its rings: the table entries that
// read the input ring, queue output, report the rings' state and flush
// them.
#pragma once

#include <cstdint>

#include "comm/port_record.h"

namespace comm::uart {

// One position on in the ring, wrapping at its end; the interrupt service
// steps its positions the same way.
inline void advance(const Ring& ring, uint16_t& position) {
  position = static_cast<uint16_t>(position + 1 == ring.end ? 0 : position + 1);
}

void getChar(PortRecord* port, uint8_t& ch);
void peekChar(PortRecord* port, uint8_t& ch, uint16_t index);
void putChar(PortRecord* port, uint8_t ch);
void startTransmitter(PortRecord* port);
bool charReady(PortRecord* port);
bool transmitReady(PortRecord* port);
void bufferStatus(PortRecord* port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed);
void flushBuffers(PortRecord* port, bool input, bool output);

}  // namespace comm::uart
