#include "pc/board/machine_input.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "pc/board/machine_state.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/pic.h"
#include "pc/chips/video.h"
#include "pc/console/console.h"
#include "pc/host/termination.h"

namespace pc {
namespace {

// Host sources are looked at no more often than this in a busy loop.
constexpr int64_t kPollIntervalMicros = 1000;
// The terminal is brought up to date at least this often while busy.
constexpr int64_t kRenderIntervalMicros = 30'000;
// What one keyboard test cost on the PC, with the pass of the program's
// loop around it: the int 16h status call (about 150 clocks in and out of
// the BIOS), the screen library's test around it and the far call through
// the port layer's table for the ring check make about 320 clocks, 40 us
// on an 8 MHz AT, 20 us on a 16 MHz 386SX, 10 us on a 33 MHz 386. The
// 16 MHz figure, a usual machine of the kit's time, makes a cursor key's
// 2000 polls for the rest of its sequence wait 40 ms: enough for a 9600
// bps line (a byte a millisecond) and for a telnet client that sends each
// byte in its own packet several milliseconds apart, and still too short
// for anyone to notice on a lone ESC.
constexpr int64_t kInputTestMicros = 20;

// Hands the lines what the poll of their descriptors found.
void notePolled(Machine& machine) {
  const std::vector<pollfd>& fds = machine.pollFds;
  machine.com.notePolled(fds);
  for (const std::shared_ptr<Line>& line : machine.fossilLines)
    if (line) notePolled(*line, fds);
}

}  // namespace

bool takeHostInput(Machine& machine) {
  bool wasEmpty = keyboard().empty();
  console().takeInput(keyboard());
  keyboard().deliverDue(clock().localMicros());
  bool tookLineInput = machine.com.service(pic());
  if (machine.fossil && machine.fossil->service()) tookLineInput = true;
  if ((!wasEmpty || keyboard().empty()) && !tookLineInput) return false;
  machine.lastInput = hostMonotonicMicros();
  return true;
}

bool takeVirtualInput(Machine& machine) {
  const bool wasEmpty = keyboard().empty();
  keyboard().deliverDue(clock().localMicros());
  bool took = machine.com.service(pic());
  if (machine.fossil && machine.fossil->service()) took = true;
  return took || (wasEmpty && !keyboard().empty());
}

void renderNow(Machine& machine, int64_t now) {
  console().render(video());
  machine.lastRender = now;
}

std::optional<int64_t> nextScheduledAfter(const Machine& machine, int64_t localNow) {
  std::optional<int64_t> next;
  auto consider = [&](std::optional<int64_t> at) {
    if (at && *at > localNow && (!next || *at < *next)) next = at;
  };
  consider(keyboard().nextScheduled());
  consider(machine.com.nextLineEventAt());
  for (const std::shared_ptr<Line>& line : machine.fossilLines)
    if (line) consider(line->nextEventAt());
  return next;
}

bool waitForInput(Machine& machine, int64_t hostMicros) {
  if (machine.com.serviceDue() || (machine.fossil && machine.fossil->serviceDue())) hostMicros = 0;
  // Typed keys that waited for room are taken as soon as there is some.
  if (console().keysWaiting() && !keyboard().full()) hostMicros = 0;
  std::vector<pollfd>& fds = machine.pollFds;
  fds.clear();
  if (console().inputFd() >= 0) fds.push_back(pollfd{console().inputFd(), POLLIN, 0});
  machine.com.addPollFds(fds);
  if (machine.fossil) machine.fossil->addPollFds(fds);
  const int timeoutMs = static_cast<int>((std::max<int64_t>(hostMicros, 0) + 999) / 1000);
  if (timeoutMs == 0 && fds.empty()) return false;
  // A wait lets a termination request in and ends at it; a look that does
  // not wait needs no guard.
  const int ready = timeoutMs == 0 ? poll(fds.data(), fds.size(), 0) : pollHost(fds.data(), fds.size(), timeoutMs);
  if (ready < 0) {
    // Nothing was found: the lines read as they would without a poll.
    for (pollfd& polled : fds) polled.revents = POLLIN;
  }
  notePolled(machine);
  return ready != 0;
}

void advanceVirtual(int64_t micros) {
  const int64_t now = clock().localMicros();
  if (auto next = nextScheduledAfter(m(), now)) micros = std::min(micros, *next - now);
  clock().advance(micros);
}

// A test of a tight poll takes the time it took on the PC, with the host's
// input taken in meanwhile. With the host clock the time is gathered and
// spent a poll interval at a time, waiting in poll(), and the wait ends as
// soon as input comes or an interrupt is due; it is the processor's time,
// which the clock's rate does not change.
void spendInputTestTime(Machine& machine) {
  if (clock().isVirtual()) {
    advanceVirtual(kInputTestMicros);
    return;
  }
  machine.pollTimeOwed += kInputTestMicros;
  if (machine.pollTimeOwed < kPollIntervalMicros) return;
  int64_t now = hostMonotonicMicros();
  const int64_t end = now + machine.pollTimeOwed;
  machine.pollTimeOwed = 0;
  do {
    waitForInput(machine, end - now);
    if (takeHostInput(machine) || (cpu().interruptFlag() && pic().hasDeliverable())) return;
    now = hostMonotonicMicros();
  } while (now < end);
}

void takeDueInput(Machine& machine) {
  if (clock().isVirtual()) {
    takeVirtualInput(machine);
    return;
  }
  int64_t now = hostMonotonicMicros();
  if (now - machine.lastPoll < kPollIntervalMicros) return;
  machine.lastPoll = now;
  waitForInput(machine, 0);
  takeHostInput(machine);
  if (now - machine.lastRender >= kRenderIntervalMicros) renderNow(machine, now);
}

}  // namespace pc
