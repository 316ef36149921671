#include "kit/core/carrier_check.h"

#include "comm/port_ops.h"
#include "kit/core/door_state.h"
#include "pc/host/trace.h"
#include "pc/runtime/crt.h"
#include "pc/runtime/runtime.h"

namespace kit {

bool carrierLost() {
  const DoorState& state = doorState();
  return state.carrierChecking && state.callPort != nullptr && !comm::carrierDetected(state.callPort);
}

void checkCarrier() {
  if (carrierLost()) endWithoutCarrier();
}

void endWithoutCarrier() {
  if (pc::trace::on(pc::trace::Topic::port))
    pc::trace::write(pc::trace::Topic::port, "carrier lost: the call ends (exit code 99)");
  writeLocalLine("No carrier..., Exiting with error level 99.");
  pc::halt(99);
}

void writeLocalLine(std::string_view text) { pc::crt().writeLine(text); }

}  // namespace kit
