/*
 * Moves bytes between a port's two rings and its line, and does flow control in both directions.
 * Driver calls fill or drain the rings; settle() then sends what can go, tops up input and works
 * out the answers a quiet port can give, while service() does the moving at delivery points and
 * asks the host for input too. Two independent states steer this: remoteHeld_ means this side has
 * paused the remote, remoteStopped_ that the remote has paused this side. attach() has to come
 * before start() and before any bytes move, since those steps use the line unchecked.
 */
#include "pc/drivers/fossil_port.h"

#include <algorithm>

#include "pc/drivers/fossil_interface.h"
#include "pc/lines/fd.h"
#include "pc/lines/line.h"

namespace pc {
namespace {

using namespace fossil;

// A port starts at 38400 baud, 8 data bits, no parity, one stop bit: the
// highest rate the interface names, at which a BBS locks its modem's port.
constexpr uint8_t kStartingParameters = (1 << line_parameters::kRateShift) | line_parameters::kDataBits;

}  // namespace

// The gap between the two levels keeps the hold from flapping: with 4096 bytes of input the remote
// is held at 3072 and released below 1024.
FossilPort::FossilPort(uint16_t inputSize, uint16_t outputSize)
    : input_(inputSize),
      output_(outputSize),
      stopAt_(static_cast<uint16_t>(inputSize - inputSize / 4)),
      resumeBelow_(static_cast<uint16_t>(inputSize / 4)),
      lineParameters_(kStartingParameters) {}

void FossilPort::attach(Line& line) {
  line_ = &line;
  auto* fdLine = dynamic_cast<FdLine*>(&line);
  outputWindow_ = fdLine != nullptr ? &fdLine->outputWindow() : nullptr;
  lineStateKnown_ = false;
  settled_ = false;
}

void FossilPort::start() {
  active_ = true;
  line_->setDtr(true);
  // RTS stays down while it is what holds the remote; raising it here would release the remote
  // before the input has drained.
  if (!remoteHeld_ || !(flow_ & flow::kCtsRts)) line_->setRts(true);
}

// The driver's modem status gives the line's modem lines as they stand.
static_assert(modem_status::kCts == modem_line::kCts && modem_status::kDsr == modem_line::kDsr &&
              modem_status::kRing == modem_line::kRi && modem_status::kCarrier == modem_line::kDcd &&
              (modem_status::kAlwaysSet &
               (modem_line::kCts | modem_line::kDsr | modem_line::kRi | modem_line::kDcd)) == 0);

uint8_t FossilPort::lineStatus() const {
  uint8_t lineStatus = 0;
  if (!input_.empty()) lineStatus |= line_status::kInputWaiting;
  if (!output_.full()) lineStatus |= line_status::kRoomToSend;
  // An unsent XON or XOFF counts as output, so the port doesn't report empty before it has gone.
  if (output_.empty() && !flowCharacter_) lineStatus |= line_status::kOutputEmpty;
  return lineStatus;
}

uint16_t FossilPort::status() const {
  const uint8_t modemStatus = modem_status::kAlwaysSet | lineState().modemLines;
  return static_cast<uint16_t>(lineStatus() << 8 | modemStatus);
}

bool FossilPort::carrier() const { return (lineState().modemLines & modem_line::kDcd) != 0; }

void FossilPort::askLine() const {
  lineState_ = {line_->modemLines(), line_->bufferedInput() > 0};
  seenChanges_ = line_->stateChanges();
  lineStateKnown_ = true;
}

// Example: FAh gives rate code 7 (9600), parity bits 11 (even, passed on as 2), one stop bit and 2
// + 5 = 7 data bits.
void FossilPort::setLineParameters(uint8_t parameters) {
  using namespace line_parameters;
  lineParameters_ = parameters;
  const uint8_t parityBits = (parameters >> kParityShift) & 3;
  const uint8_t parity = parityBits == kParityOdd ? 1 : parityBits == kParityEven ? 2 : 0;
  line_->setLineSettings(kRates[parameters >> kRateShift], static_cast<uint8_t>((parameters & kDataBits) + 5),
                         parity, (parameters & kTwoStopBits) ? 2 : 1);
}

void FossilPort::setDtr(bool on) { line_->setDtr(on); }

void FossilPort::setFlowControl(uint8_t bits) {
  bits &= flow::kBits;
  // A remote held under the old setting is released first; the input's
  // level holds it again under the new one.
  if (remoteHeld_) {
    // Uses the old flow_, which is why the new bits are stored last.
    if (flow_ & flow::kCtsRts) line_->setRts(true);
    if (flow_ & flow::kSendXonXoff) sendFlowCharacter(kXon);
    remoteHeld_ = false;
  }
  // receive() recognises XON only while this bit is set, so a stop left standing would block
  // output for good.
  if (!(bits & flow::kObeyXonXoff)) remoteStopped_ = false;
  flow_ = bits;
}

void FossilPort::purgeInput() {
  input_.clear();
  if (line_ != nullptr) line_->discardInput();
}

// Runs at every call, most of which (a status poll) change nothing: the
// line is asked only for what can have moved.
void FossilPort::settle() {
  if (flowCharacter_ || !output_.empty()) transmit();
  if (serviceDue() && input_.room() >= kReadChunk)
    receive(false);
  else
    followInputLevel();
  // The line must count its state changes, because that count is what shows a kept answer to be
  // stale.
  settled_ = active_ && output_.empty() && !flowCharacter_ && line_->countsStateChanges();
  if (settled_) {
    quietStatus_ = status();
    outputFree_ = !remoteStopped_ && (!(flow_ & flow::kCtsRts) || (lineState().modemLines & modem_line::kCts) != 0);
    // The input size below which a settle has work again: a whole chunk fits once size is at most
    // capacity - kReadChunk, hence the + 1, and a held remote is released below resumeBelow_. The
    // larger is reached first as input drains.
    const auto topUpBelow = static_cast<uint16_t>(lineState().holdsInput ? input_.capacity() - kReadChunk + 1 : 0);
    settleBelow_ = std::max<uint16_t>(topUpBelow, remoteHeld_ ? resumeBelow_ : 0);
  }
  settledChanges_ = line_->stateChanges();
}

bool FossilPort::writeAtOnce(uint8_t ch) {
  // On false nothing was sent, so the caller can still queue the character without doubling it.
  if (line_->write(&ch, 1) != 1) return false;
  if (line_->stateChanges() != settledChanges_) settle();
  return true;
}

bool FossilPort::service() {
  settled_ = false;
  line_->flush();
  transmit();
  return receive(true);
}

void FossilPort::flush() {
  settled_ = false;
  transmit();
  line_->flush();
}

bool FossilPort::serviceDue() const { return wantsInput() && lineState().holdsInput; }

void FossilPort::transmit() {
  if (flowCharacter_) {
    // Goes ahead of buffered data and even while the remote has stopped output; otherwise two full
    // sides could wait on each other.
    if (line_->write(&*flowCharacter_, 1) != 1) return;
    flowCharacter_.reset();
  }
  if (output_.empty() || remoteStopped_) return;
  if ((flow_ & flow::kCtsRts) && (lineState().modemLines & modem_line::kCts) == 0) return;
  while (!output_.empty()) {
    std::span<const uint8_t> piece = output_.oldest();
    std::size_t taken = line_->write(piece.data(), piece.size());
    output_.drop(taken);
    // A short write means the line is full for now; a full one may just have reached the ring's
    // end, so the loop goes on.
    if (taken < piece.size()) return;
  }
}

bool FossilPort::receive(bool askHost) {
  bool took = false;
  while (wantsInput()) {
    // Bounded by the room left, so the pushes below cannot overflow the ring.
    std::size_t most = std::min<std::size_t>(input_.room(), kReadChunk);
    if (!askHost) most = std::min(most, line_->bufferedInput());
    uint8_t chunk[kReadChunk];
    std::size_t got = most == 0 ? 0 : line_->read(chunk, most);
    if (got == 0) break;
    took = true;
    if (!(flow_ & flow::kObeyXonXoff)) {
      input_.push(chunk, got);
      continue;
    }
    for (std::size_t i = 0; i < got; ++i) {
      const uint8_t ch = chunk[i];
      // Flow characters are consumed here and never reach the program.
      if (ch == kXon || ch == kXoff) {
        const bool wasStopped = remoteStopped_;
        remoteStopped_ = ch == kXoff;
        if (wasStopped && !remoteStopped_) transmit();
      } else {
        input_.push(ch);
      }
    }
  }
  // Needed even when nothing was read, as the program may have drained the input since.
  followInputLevel();
  return took;
}

void FossilPort::followInputLevel() {
  if ((flow_ & (flow::kCtsRts | flow::kSendXonXoff)) == 0) return;
  if (!remoteHeld_ && input_.size() >= stopAt_) {
    remoteHeld_ = true;
    if (flow_ & flow::kCtsRts) line_->setRts(false);
    if (flow_ & flow::kSendXonXoff) sendFlowCharacter(kXoff);
  } else if (remoteHeld_ && input_.size() < resumeBelow_) {
    remoteHeld_ = false;
    if (flow_ & flow::kCtsRts) line_->setRts(true);
    if (flow_ & flow::kSendXonXoff) sendFlowCharacter(kXon);
  } else {
    return;
  }
  transmit();
}

void FossilPort::sendFlowCharacter(uint8_t ch) {
  // An opposite character still unsent cancels out: the remote never saw the first, so it needs
  // neither.
  if (flowCharacter_ && *flowCharacter_ != ch)
    flowCharacter_.reset();
  else
    flowCharacter_ = ch;
}

}  // namespace pc
