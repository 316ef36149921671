// The modem layer: a small record for the modem on the caller's line, and
// hanging the line up by dropping DTR for a moment.
#pragma once

#include "comm/port_record.h"

namespace comm {

// How long DTR stays low to hang up: 8 ticks, about 0.44 s.
inline constexpr int32_t kHangUpTicks = 8;

struct ModemRecord {
  PortRecord* port = nullptr;  // the port of the call, not owned
};

// Creates the record for the port; status 0, or 8 (reported on the port)
// with the reference left empty when memory is short.
void initModem(ModemRecord*& modem, PortRecord* port);
// Drops DTR for kHangUpTicks, then raises it again (RTS as it was).
void hangUpModem(ModemRecord* modem);
void doneModem(ModemRecord*& modem);

}  // namespace comm
