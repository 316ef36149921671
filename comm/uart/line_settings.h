// A UART port's line: rate and framing, the DTR and RTS lines, break, and
// the line and modem status. These are the layer's table entries for them.
#pragma once

#include <cstdint>

#include "comm/port_record.h"

namespace comm::uart {

bool setLine(PortRecord* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
void getLine(PortRecord* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware);
// DTR and RTS as given, OUT2 on.
void setModemControl(PortRecord* port, bool dtr, bool rts);
void getModemControl(PortRecord* port, bool& dtr, bool& rts);
void sendBreak(PortRecord* port);
uint8_t lineStatus(PortRecord* port);
uint8_t modemStatus(PortRecord* port);

}  // namespace comm::uart
