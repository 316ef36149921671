#include "kit/core/output_room.h"

#include "comm/port_ops.h"
#include "comm/port_registry.h"
#include "comm/tick_timer.h"
#include "comm/time_slice.h"
#include "kit/core/call_time.h"
#include "kit/core/carrier_check.h"
#include "kit/core/door_state.h"
#include "pc/io/io.h"

namespace kit {
namespace {

// While the call is ending, how long output may stay held before the caller
// counts as no longer reading: one who reads frees room for a character
// within a character time (33 ms at 300 bps) or a network round trip, so
// two seconds without any means the caller has stopped.
constexpr uint32_t kEndingHoldTicks = 36;

bool callEnding = false;
// The ending call gave up on output the caller does not take.
bool outputAbandoned = false;
TimeLimitEnd timeLimitEnd = nullptr;

// Room for one character, as a count.
uint16_t roomForOne(comm::PortRecord* port) { return comm::deviceLayer().transmitReady(port) ? 1 : 0; }

using RoomCheck = uint16_t (*)(comm::PortRecord* port);

// The wait while output is held: the room the check finds once there is
// some, 0 when the ending call gives up. Out of line, so that the common
// case, room at once, saves no registers for it.
[[gnu::noinline]] uint16_t waitWhileOutputHeld(comm::PortRecord* port, RoomCheck room) {
  if (outputAbandoned) return 0;
  comm::TickTimer held;
  comm::setTimer(held, kEndingHoldTicks);
  for (;;) {
    giveUpTimeSlice();
    if (!callEnding) {
      checkCarrier();
      if (timeLimitEnd != nullptr && timeLimitReached()) timeLimitEnd();
    } else if (comm::timerExpired(held)) {
      outputAbandoned = true;
      return 0;
    }
    if (const uint16_t found = room(port); found != 0) return found;
  }
}

}  // namespace

bool waitForOutputRoom() {
  comm::PortRecord* port = doorState().callPort;
  return comm::deviceLayer().transmitReady(port) || waitWhileOutputHeld(port, roomForOne) != 0;
}

uint16_t waitForOutputBlock() {
  comm::PortRecord* port = doorState().callPort;
  const uint16_t room = comm::outputRoom(port);
  return room != 0 ? room : waitWhileOutputHeld(port, comm::outputRoom);
}

void markCallEnding() { callEnding = true; }

void setTimeLimitEnd(TimeLimitEnd end) { timeLimitEnd = end; }

void giveUpTimeSlice() { comm::releaseTimeSlice(); }

void giveUpTimeSliceFor(uint32_t ticks) {
  pc::setNextDue(ticks);
  comm::releaseTimeSlice();
  pc::clearNextDue();
}

void initOutputRoom() {
  callEnding = false;
  outputAbandoned = false;
  timeLimitEnd = nullptr;
}

}  // namespace kit
