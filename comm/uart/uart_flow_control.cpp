#include "comm/uart/uart_flow_control.h"

#include "comm/comm_status.h"
#include "comm/hardware.h"
#include "comm/port_registry.h"
#include "comm/uart/uart_rings.h"
#include "pc/chips/uart_registers.h"

namespace comm::uart {
namespace {

using namespace hw;
using namespace pc::uart_reg;

bool thresholdsValid(PortRecord* port, uint16_t stopAt, uint16_t resumeAt) {
  return inRange(stopAt, 10, port->inSize) && inRange(resumeAt, 10, stopAt);
}

}  // namespace

void setHardwareFlow(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options) {
  setCommStatus(status::kSuccess);
  if (!enable) {
    port->flowLines = 0;
    port->msrWatch = 0;
    return;
  }
  if (options == 0) {
    reportError(port, status::kInvalidArgument);
    return;
  }
  using namespace hardware_flow;
  if ((options & (kDtrCarriesReceiveFlow | kRtsCarriesReceiveFlow)) &&
      !thresholdsValid(port, stopAt, resumeAt)) {
    reportError(port, status::kFlowThresholds);
    return;
  }
  port->msrWatch = static_cast<uint8_t>(((options & kSendWhileDsr) ? msr::kDsr : 0) |
                                        ((options & kSendWhileCts) ? msr::kCts : 0));
  port->msrExpect = static_cast<uint8_t>(port->msrWatch & ~((options & kDsrGoLow) ? msr::kDsr : 0) &
                                         ~((options & kCtsGoLow) ? msr::kCts : 0));
  port->flowLines = static_cast<uint8_t>(((options & kDtrCarriesReceiveFlow) ? mcr::kDtr : 0) |
                                         ((options & kRtsCarriesReceiveFlow) ? mcr::kRts : 0));
  port->flowLinesNormal = static_cast<uint8_t>(port->flowLines & ~((options & kDtrGoLow) ? mcr::kDtr : 0) &
                                               ~((options & kRtsGoLow) ? mcr::kRts : 0));
  port->hwStopAt = stopAt;
  port->hwResumeAt = resumeAt;
}

uint8_t hardwareFlowState(PortRecord* port) {
  setCommStatus(status::kSuccess);
  if (port->flowLines == 0 && port->msrWatch == 0) return flow_state::kOff;
  bool held = port->flowLinesHeld;
  bool blocked = port->txBlocked == tx_blocked::kByModemLine;
  return held && blocked ? flow_state::kBothHeld
         : blocked       ? flow_state::kSendHeld
         : held          ? flow_state::kReceiveHeld
                         : flow_state::kIdle;
}

void setSoftwareFlow(PortRecord* port, bool enable, uint16_t stopAt, uint16_t resumeAt, uint16_t options) {
  setCommStatus(status::kSuccess);
  if (!enable) {
    port->swFlowOptions = 0;
    return;
  }
  if ((options & software_flow::kReceiveSide) && !thresholdsValid(port, stopAt, resumeAt)) {
    reportError(port, status::kFlowThresholds);
    return;
  }
  port->swFlowOptions = static_cast<uint8_t>(options);
  port->swStopAt = stopAt;
  port->swResumeAt = resumeAt;
  port->remoteStopped = false;
  port->xoffSent = false;
}

uint8_t softwareFlowState(PortRecord* port) {
  setCommStatus(status::kSuccess);
  if (port->swFlowOptions == 0) return flow_state::kOff;
  bool sent = port->xoffSent;
  bool stopped = port->remoteStopped;
  return sent && stopped ? flow_state::kBothHeld
         : sent          ? flow_state::kReceiveHeld
         : stopped       ? flow_state::kSendHeld
                         : flow_state::kIdle;
}

void setFlowChars(PortRecord* port, uint8_t xon, uint8_t xoff, bool release) {
  setCommStatus(status::kSuccess);
  if (release && port->remoteStopped) {
    port->remoteStopped = false;
    if (port->outCount > 0) startTransmitter(port);
  }
  if (xon != xoff) {
    port->xonChar = xon;
    port->xoffChar = xoff;
  }
}

}  // namespace comm::uart
