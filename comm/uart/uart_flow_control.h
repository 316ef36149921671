// The UART layer's flow-control settings: RTS/CTS-style flow on the modem
// lines and XON/XOFF both ways, which the interrupt service and the rings
// then follow.
#pragma once

#include <cstdint>

#include "comm/port_record.h"

namespace comm::uart {

void setHardwareFlow(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options);
uint8_t hardwareFlowState(PortRecord* port);
void setSoftwareFlow(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options);
uint8_t softwareFlowState(PortRecord* port);
void setFlowChars(PortRecord* port, uint8_t xon, uint8_t xoff, bool release);

}  // namespace comm::uart
