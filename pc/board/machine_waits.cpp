// The machine's waits: idle calls, which sleep until the program's next
// due time, input or the machine's own next event; local sleeps; and a
// line's wait for its caller.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "pc/bios/data_area.h"
#include "pc/board/interrupt_delivery.h"
#include "pc/board/machine.h"
#include "pc/board/machine_input.h"
#include "pc/board/machine_state.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/pic.h"
#include "pc/chips/video.h"
#include "pc/console/console.h"
#include "pc/host/termination.h"
#include "pc/host/trace.h"

namespace pc {
namespace {

using detail::fastPath;

// After this long without input, an idle call rests a few ticks more: the
// program only looks at the clock then, in steps far coarser than a tick,
// and every host wake-up costs the host more than the program's pass.
constexpr int64_t kQuietAfterMicros = 1'000'000;
constexpr int64_t kQuietRestMicros = 3 * kMicrosPerDay / kTicksPerDay;
// The longest sleep of an idle call: the host's wall clock may be set, or
// its offset from UTC change, meanwhile, which a wait on the monotonic
// clock does not see; the program looks at its clock again this often.
constexpr int64_t kLongestSleepMicros = 10'000'000;
// For this long after input an idle call does not sleep.
constexpr int64_t kInputBurstMicros = 20'000;
// Nor for this long after an idle call that found an interrupt served: the
// program's next passes (a multitasker's two idle calls in a row) come
// within microseconds.
constexpr int64_t kInterruptBurstMicros = 1'000;

// Host micros until the machine's own next event, which ends an idle
// call's sleep: a scheduled key, a line's scripted event (both on the
// local clock), the console's due work; at most kLongestSleepMicros.
int64_t hostMicrosToMachineEvent(const Machine& machine, int64_t localNow) {
  int64_t wait = kLongestSleepMicros;
  if (auto next = nextScheduledAfter(machine, localNow))
    wait = std::min(wait, clock().hostMicrosFor(*next - localNow));
  // The console's clock counts whole milliseconds: work due now is taken
  // at the next one.
  if (const int64_t millis = console().millisToNextDue(); millis >= 0)
    wait = std::min<int64_t>(wait, std::max<int64_t>(millis, 1) * 1000);
  return wait;
}

// The local time an idle call sleeps to: the program's next due time, or
// without one the next tick, and the quiet rest once input has been quiet.
int64_t idleWakeAt(const Machine& machine, int64_t localNow, bool quiet) {
  if (machine.programDueAt) return *machine.programDueAt;
  return localNow + clock().microsToNextTick() + (quiet ? kQuietRestMicros : 0);
}

void idleOnVirtualClock(Machine& machine, bool served, bool mayWait) {
  // Input taken by the last idle call is handled in the program's next
  // passes, which the program's due time does not wait for.
  if (!served && mayWait) {
    const int64_t now = clock().localMicros();
    advanceVirtual(machine.tookVirtualInput ? clock().microsToNextTick() : idleWakeAt(machine, now, false) - now);
  }
  machine.tookVirtualInput = takeVirtualInput(machine);
}

// Sleeps until the wake time, input, an interrupt to take or the machine's
// own next event. A wait that ran its course short of the wake time (the
// wall clock behind the monotonic one) goes on.
void sleepOnHost(Machine& machine, int64_t wakeAt) {
  // A wait is the moment to write out a trace: nothing on the wire waits for it.
  trace::flushIfDue();
  for (;;) {
    const int64_t localNow = clock().localMicros();
    if (localNow >= wakeAt) return;
    int64_t wait = clock().hostMicrosFor(wakeAt - localNow);
    const int64_t eventWait = hostMicrosToMachineEvent(machine, localNow);
    const bool whole = wait <= eventWait;
    const bool woke = waitForInput(machine, std::min(wait, eventWait));
    machine.lastPoll = hostMonotonicMicros();
    const bool took = takeHostInput(machine);
    checkTerminationRequest();
    if (woke || took || !whole || (cpu().interruptFlag() && pic().hasDeliverable())) return;
  }
}

void idleOnHost(Machine& machine, bool served, bool mayWait) {
  int64_t now = hostMonotonicMicros();
  if (served) machine.lastServed = now;
  renderNow(machine, now);
  // Input that came in moments ago may still be on its way through the
  // program (a cursor key is three bytes, each read in its own pass).
  if (!mayWait || now - machine.lastInput < kInputBurstMicros || now - machine.lastServed < kInterruptBurstMicros) {
    waitForInput(machine, 0);
    machine.lastPoll = hostMonotonicMicros();
    takeHostInput(machine);
    checkTerminationRequest();
    return;
  }
  sleepOnHost(machine, idleWakeAt(machine, clock().localMicros(), now - machine.lastInput >= kQuietAfterMicros));
}

}  // namespace

void idle() {
  Machine& machine = m();
  fastPath.countPassingCall();
  noteIdleCall();
  checkTerminationRequest();
  runHardware(machine);
  // An interrupt served since the last idle call may have given the program
  // work (room in a ring, a byte to read): it gets its passes before the
  // machine waits, as after input.
  const bool served = cpu().servedInterrupts() != machine.servedAtIdle;
  // The program's due time has come: it has work, and this call does not
  // wait.
  const bool due = machine.programDueAt && clock().localMicros() >= *machine.programDueAt;
  if (due) machine.programDueAt.reset();
  if (clock().isVirtual())
    idleOnVirtualClock(machine, served, !due);
  else
    idleOnHost(machine, served, !due);
  takeInterrupts(machine);
  machine.servedAtIdle = cpu().servedInterrupts();
}

void setNextDue(uint32_t ticksFromNow) {
  Machine& machine = m();
  fastPath.countPassingCall();
  machine.programDueAt = Clock::ticksOnFrom(clock().localMicros(), ticksFromNow);
}

void clearNextDue() {
  Machine& machine = m();
  fastPath.countPassingCall();
  machine.programDueAt.reset();
}

void sleepLocal(int64_t micros) {
  Machine& machine = m();
  fastPath.countPassingCall();
  if (clock().isVirtual()) {
    int64_t end = clock().localMicros() + micros;
    while (clock().localMicros() < end) {
      advanceVirtual(end - clock().localMicros());
      takeVirtualInput(machine);
      takeInterrupts(machine);
    }
    return;
  }
  int64_t end = hostMonotonicMicros() + clock().hostMicrosFor(micros);
  renderNow(machine, hostMonotonicMicros());
  for (int64_t now = hostMonotonicMicros(); now < end; now = hostMonotonicMicros()) {
    waitForInput(machine, end - now);
    takeHostInput(machine);
    checkTerminationRequest();
    takeInterrupts(machine);
  }
}

void refreshConsole() { renderNow(m(), hostMonotonicMicros()); }

bool waitForCaller(int fd, short events, int timeoutMillis) {
  const int64_t end = hostMonotonicMicros() + int64_t{timeoutMillis} * 1000;
  console().render(video());
  for (;;) {
    int left = -1;
    if (timeoutMillis >= 0)
      left = static_cast<int>(std::max<int64_t>(end - hostMonotonicMicros() + 999, 0) / 1000);
    pollfd fds[] = {{fd, events, 0}, {console().inputFd(), POLLIN, 0}};
    const int ready = pollHost(fds, std::size(fds), left);
    if (ready < 0 && errno != EINTR) return false;
    if (fds[1].revents != 0) {
      console().takeInput(keyboard());
      console().render(video());
    }
    if (fds[0].revents != 0 || (timeoutMillis >= 0 && hostMonotonicMicros() >= end)) return true;
  }
}

}  // namespace pc
