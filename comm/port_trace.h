// The port layer's part of the call's trace: the status codes it sets, with
// what they mean, and the port's opening and closing.
#pragma once

#include <cstdint>
#include <string_view>

#include "comm/port_record.h"

namespace comm {

// What a status code (a condition or its reported form) means; empty for
// one the port layer does not set.
std::string_view commStatusMeaning(uint16_t value);

// The port was opened, by the device layer named (uart, fossil).
void tracePortOpened(const PortRecord& port, std::string_view layer);
void tracePortClosed(const PortRecord& port);

}  // namespace comm
