#include "pc/board/machine.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <vector>

#include "pc/bios/data_area.h"
#include "pc/board/machine_state.h"
#include "pc/chips/clock.h"
#include "pc/chips/cpu.h"
#include "pc/chips/keyboard.h"
#include "pc/chips/pic.h"
#include "pc/chips/speaker.h"
#include "pc/chips/video.h"
#include "pc/console/console.h"
#include "pc/host/termination.h"

namespace pc {
namespace {

// Host sources are looked at no more often than this in a busy loop.
constexpr int64_t kPollIntervalMicros = 1000;
// Delivery points between two looks at the host clock while the lines move
// no bytes: reading it costs more than the rest of a delivery point, and a
// busy program makes dozens of delivery points per microsecond, so these
// pass in a few.
constexpr uint32_t kDeliveryPointsPerClockLook = 256;
// While a transfer runs, the looks are paced by the bytes the lines move
// instead: a driver makes several delivery points per byte (a look every
// 50 bytes or so), and a block call moves many bytes in one (256 of them
// would be far more than the lines hold). A look every few kilobytes
// serves the lines (16 KB of input, 64 KB of output) in time, and the
// delivery points between two looks stay within the bounds below.
constexpr uint64_t kBytesPerClockLook = 4096;
constexpr uint32_t kMostDeliveryPointsPerClockLook = 64 * kDeliveryPointsPerClockLook;
// The terminal is brought up to date at least this often while busy.
constexpr int64_t kRenderIntervalMicros = 30'000;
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

// The sysop's terminal has only its bell: a tone starting rings it once,
// unless the speaker is off.
void writeSpeaker(const Machine& machine, uint16_t port, uint8_t value) {
  const bool was = speaker().sounding();
  speaker().write(port, value);
  if (!was && speaker().sounding() && machine.config.speaker != MachineConfig::SpeakerKind::off &&
      console().sounds())
    console().beep();
}

// True when keys or line bytes came in.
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

// True when keys or line bytes came in.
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

// Hands the lines what the poll of their descriptors found.
void notePolled(Machine& machine) {
  const std::vector<pollfd>& fds = machine.pollFds;
  machine.com.notePolled(fds);
  for (const std::shared_ptr<Line>& line : machine.fossilLines)
    if (line) notePolled(*line, fds);
}

// The local time of the machine's next scheduled event after localNow: a
// key, a line's scripted event. One due already was served at the last
// look, or cannot be yet (a key waiting for room in a full buffer).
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

// Host mode: polls the terminal's input and the COM lines' input or output
// room, waiting for at most the given time; not at all while a UART has
// work that needs no host event, or typed keys wait for the room the
// keyboard buffer has now. Every look at the host's sources starts here:
// the lines read only what the poll says is there. True when the wait
// ended early (a descriptor ready, a signal).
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

// Virtual mode: moves time on by at most micros, stopping at the next
// scheduled key or line event.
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

using detail::fastPath;

inline bool clockLookDue() { return fastPath.lookDue(); }

// What a delivery point takes in when it is due: with the virtual clock
// everything due by now, else the host's sources once the poll interval
// has passed.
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

// The IRQ lines a delivery point left behind while the CPU held
// interrupts, brought up to date.
inline void followHeldIrqs(Machine& machine) {
  if (machine.com.irqsHeld()) machine.com.followHeldIrqs(pic());
}

// Runs the deliverable interrupts until none is left, once the
// controllers have seen every IRQ line (a handler may leave some behind).
[[gnu::noinline]] void runInterrupts(Machine& machine) {
  do {
    cpu().takeHardwareInterrupts(pic());
    followHeldIrqs(machine);
  } while (cpu().interruptFlag() && pic().hasDeliverable());
}

// While the interrupt flag is set: takes the deliverable interrupts.
inline void takeInterrupts(Machine& machine) {
  if (!cpu().interruptFlag()) return;
  followHeldIrqs(machine);
  if (pic().hasDeliverable()) [[unlikely]]
    runInterrupts(machine);
}

// The hardware's share of a delivery point that needs no host: the
// transmitters' bytes go to their lines, and interrupts are taken.
inline void runHardware(Machine& machine) {
  if (machine.com.holdsOutput()) machine.com.transmit(pic(), cpu().interruptFlag());
  takeInterrupts(machine);
}

// The delivery points to the next look at the host clock: as many as
// passed for the last kBytesPerClockLook bytes the lines moved, or
// kDeliveryPointsPerClockLook while they move none.
uint32_t nextLookCount(Machine& machine) {
  uint64_t moved = machine.com.bytesMoved();
  for (const std::shared_ptr<Line>& line : machine.fossilLines)
    if (line) moved += line->bytesMoved();
  // Output a failed line dropped may take bytes back: none moved then.
  const auto bytes = static_cast<int64_t>(moved - machine.movedAtLook);
  machine.movedAtLook = moved;
  if (bytes <= 0) return machine.lookCount = kDeliveryPointsPerClockLook;
  const uint64_t count = machine.lookCount * kBytesPerClockLook / static_cast<uint64_t>(bytes);
  return machine.lookCount = static_cast<uint32_t>(std::clamp<uint64_t>(count, 1, kMostDeliveryPointsPerClockLook));
}

// What a delivery point does besides the hardware's share, when any of it
// is due. Kept out of line: most delivery points have none of it.
[[gnu::noinline]] void attend(Machine& machine) {
  // The count starts again before the termination check, which may end
  // the program: the exit procedures' delivery points count from it.
  const bool look = clock().isVirtual() || clockLookDue();
  if (look) fastPath.lookAt(clock().isVirtual() ? 1 : nextLookCount(machine));
  checkTerminationRequest();
  if (look) takeDueInput(machine);
}

// A delivery point already counted as a machine call. With the virtual
// clock a look is due at every one.
inline void deliverCounted(Machine& machine) {
  if (clockLookDue() || terminationRequested()) [[unlikely]]
    attend(machine);
  runHardware(machine);
}

inline void deliverTo(Machine& machine) {
  fastPath.countCall();
  deliverCounted(machine);
}

}  // namespace

Line* comLine(int index) { return index >= 0 && index < kComPortCount ? m().com.line(index) : nullptr; }

void deliver() { deliverTo(m()); }

// A port access happens after its delivery point, and what it raised is
// taken right after it, as the PC takes an interrupt after the instruction.
[[gnu::flatten]] uint8_t detail::fullInb(uint16_t port) {
  Machine& machine = m();
  deliverCounted(machine);
  uint8_t value = 0xFF;
  if (Pic::decodes(port)) {
    followHeldIrqs(machine);
    value = pic().read(port);
  } else if (Speaker::decodes(port)) {
    value = speaker().read(port);
  } else {
    machine.com.read(port, pic(), value);
  }
  takeInterrupts(machine);
  return value;
}

[[gnu::flatten]] void detail::fullOutb(uint16_t port, uint8_t value) {
  Machine& machine = m();
  deliverCounted(machine);
  if (Pic::decodes(port)) {
    followHeldIrqs(machine);
    if (uint16_t unmasked = pic().write(port, value)) machine.com.noteUnmasked(unmasked);
  } else if (Speaker::decodes(port)) {
    writeSpeaker(machine, port, value);
  } else {
    machine.com.write(port, value, pic());
  }
  takeInterrupts(machine);
}

bool detail::FastPath::answerAttention(uint32_t offset) {
  if (fastPath.gate.word & kOutputHeld) {
    if (cpu().interruptFlag()) return false;
    m().com.transmit(pic(), false);
  }
  if (offset >= 8) return true;
  Uart& chip = *fastPath.uart;
  chip.takeArrivedInputIfDue();
  // Taking input may raise the interrupt output, and the test after a hot
  // register's access looks only for a fall: with the flag clear the IRQ
  // is left behind, as for sent output; with it set the full way follows
  // it.
  if (chip.interruptChanged()) {
    if (cpu().interruptFlag()) return false;
    fastPath.irqsBehind |= fastPath.portBit;
  }
  return true;
}

void detail::finishShortAccess() {
  Machine& machine = m();
  machine.com.finishAccess(pic());
  takeInterrupts(machine);
}

void detail::takeInterruptsNow() { takeInterrupts(m()); }

namespace {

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

void inputTestDelivery() {
  Machine& machine = m();
  if (fastPath.calls() == machine.nothingFoundAt)
    spendInputTestTime(machine);
  else
    machine.pollTimeOwed = 0;
  deliverTo(machine);
}

void noteNothingFound() {
  Machine& machine = m();
  machine.nothingFoundAt = fastPath.calls();
}

void noteScreenOutput() { fastPath.countPassingCall(); }

}  // namespace pc
