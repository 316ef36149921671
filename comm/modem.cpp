/*
 * Creates and frees the record tying a modem to its port, and hangs up through DTR.
 */
#include "comm/modem.h"

#include <new>

#include "comm/comm_status.h"
#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "comm/tick_timer.h"

namespace comm {

void initModem(ModemRecord*& modem, PortRecord* port) {
  setCommStatus(status::kSuccess);
  modem = nullptr;
  void* block = nullptr;
  if (!allocBlock(block, sizeof(ModemRecord))) {
    deviceLayer().reportError(port, status::kNoMemory);
    return;
  }
  modem = new (block) ModemRecord{port};
}

void hangUpModem(ModemRecord* modem) {
  setCommStatus(status::kSuccess);
  if (modem == nullptr) return;
  setDtr(modem->port, false);
  // DTR must stay low for a while, or the modem could miss the drop.
  waitTicks(kHangUpTicks);
  setDtr(modem->port, true);
}

void doneModem(ModemRecord*& modem) {
  void* block = modem;
  // Only the record goes: the port stays open, and null is accepted.
  freeBlock(block, sizeof(ModemRecord));
  modem = nullptr;
}

}  // namespace comm
