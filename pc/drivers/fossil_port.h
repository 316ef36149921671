// One port of the FOSSIL driver: its input and output buffers on the line
// behind it, and the flow control the driver does for it both ways.
//
// Output leaves for the line while the line takes it, the remote has not
// stopped it with XOFF (when obeyed) and CTS is up (under CTS/RTS); what
// the line does not take waits in the buffer. Input is taken from the line
// only while the buffer has room, so the host connection is held back
// instead of losing data; at three quarters full the driver also holds the
// remote (RTS down, or XOFF), and releases it below one quarter.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/drivers/byte_ring.h"
#include "pc/drivers/fossil_interface.h"
#include "pc/lines/byte_window.h"
#include "pc/lines/line.h"

namespace pc {

class FossilPort {
 public:
  // Input is read from the line in pieces of this size at most; between
  // delivery points a call tops the input up once it has room for one.
  static constexpr std::size_t kReadChunk = 512;

  FossilPort(uint16_t inputSize, uint16_t outputSize);

  // The line behind the port, once the port was first initialised.
  Line* line() const { return line_; }
  void attach(Line& line);
  // In use from initialise (which raises DTR and RTS) to deinitialise
  // (which leaves them as they are, so the caller stays connected).
  bool active() const { return active_; }
  void start();
  void stop() { active_ = settled_ = false; }

  // AH the line status, AL the modem status.
  uint16_t status() const;
  // AH alone.
  uint8_t lineStatus() const;
  bool carrier() const;
  void setLineParameters(uint8_t parameters);
  uint8_t lineParameters() const { return lineParameters_; }
  void setDtr(bool on);
  void setFlowControl(uint8_t bits);

  const ByteRing& input() const { return input_; }
  const ByteRing& output() const { return output_; }
  bool hasInput() const { return !input_.empty(); }
  bool hasRoom() const { return !output_.full(); }
  // The caller makes sure there is a byte (next, take) or room (queue).
  uint8_t next() const { return input_.front(); }
  uint8_t take() { return input_.pop(); }
  void queue(uint8_t ch) { output_.push(ch); }
  // The same for count bytes (there are as many, or as much room).
  void take(uint8_t* bytes, uint16_t count) { input_.pop(bytes, count); }
  void queue(const uint8_t* bytes, uint16_t count) { output_.push(bytes, count); }
  // Drops what the buffer holds and what the line has received by then,
  // which the driver would have taken into the buffer had it room.
  void purgeInput();
  void purgeOutput() { output_.clear(); }

  // After a call: output to the line, input the line already holds into the
  // buffer (once the buffer has room for a piece of it: the delivery
  // points fill it up), and the remote held or released by the input's
  // level.
  void settle();
  // Whether the last settle left nothing to do (no output waiting) and
  // neither the port nor its line has moved since: a call that changes
  // nothing then needs no settle. Only a line that counts its state changes
  // is known to stand still. A port not in use is never quiet.
  bool quiet() const { return settled_ && line_->stateChanges() == settledChanges_; }
  // The status of a quiet port, which stands while it is quiet (but for
  // what takeQuietly changes).
  uint16_t quietStatus() const { return quietStatus_; }
  // Takes the next character from a quiet port's input, and settles what
  // that moved: a port that neither tops its input up from the line nor
  // releases the remote now only updates its status. Gives AL the
  // character, AH the line status after it.
  uint16_t takeQuietly() {
    const uint8_t ch = input_.pop();
    if (input_.size() < settleBelow_) [[unlikely]] {
      settle();
      if (!settled_) return static_cast<uint16_t>(lineStatus() << 8 | ch);
    } else if (input_.empty()) {
      quietStatus_ = static_cast<uint16_t>(quietStatus_ & ~(fossil::line_status::kInputWaiting << 8));
    }
    return static_cast<uint16_t>((quietStatus_ & 0xFF00) | ch);
  }
  // Whether takeQuietly would only take the character: it leaves the input
  // neither empty nor low enough to settle. takeQuickly then does that.
  bool takesQuickly() const { return input_.size() > settleBelow_ && input_.size() > 1; }
  uint16_t takeQuickly() { return static_cast<uint16_t>((quietStatus_ & 0xFF00) | input_.pop()); }
  // The status of a quiet port once ch is queued.
  uint16_t statusWithOneQueued() const {
    return static_cast<uint16_t>(quietStatus() & ~(fossil::line_status::kOutputEmpty << 8));
  }
  // On a quiet port whose output nothing holds, hands ch to the line as
  // queueing and settling would, and settles what that moved; false, with
  // nothing done, when ch must be queued.
  bool sendAtOnce(uint8_t ch) {
    if (!outputFree_) return false;
    // A byte put there moves nothing the port keeps of the line.
    if (outputWindow_ != nullptr && outputWindow_->hasRoom()) {
      outputWindow_->put(ch);
      return true;
    }
    return writeAtOnce(ch);
  }
  // At a delivery point: the same, with the line flushed and asked for new
  // input. True when input came.
  bool service();
  // Sends what the output buffer holds as far as the line takes it, and
  // pushes the line's own queue to the host.
  void flush();
  // Whether the line holds input the buffer would take now.
  bool serviceDue() const;
  // Whether input is taken from the line now.
  bool wantsInput() const { return active_ && !input_.full(); }

 private:
  void transmit();
  bool receive(bool askHost);
  // What the line last said of its modem lines and its input, asked again
  // only once its state has changed (every time, for a line that does not
  // count its changes).
  struct LineState {
    uint8_t modemLines;
    bool holdsInput;
  };
  const LineState& lineState() const {
    if (!lineStateKnown_ || !line_->countsStateChanges() || line_->stateChanges() != seenChanges_) [[unlikely]]
      askLine();
    return lineState_;
  }
  void askLine() const;
  bool writeAtOnce(uint8_t ch);
  void followInputLevel();
  // Queues XON or XOFF ahead of the output; one not yet sent is cancelled
  // by the other instead.
  void sendFlowCharacter(uint8_t ch);

  Line* line_ = nullptr;
  // Where a line over host descriptors takes single bytes straight, as a
  // one-byte write would; nullptr for other lines.
  ByteWindow* outputWindow_ = nullptr;
  bool active_ = false;
  ByteRing input_, output_;
  // The input levels that hold the remote (three quarters full, leaving
  // room for what it has in flight) and release it (below one quarter, so
  // that holds stay rare).
  uint16_t stopAt_, resumeBelow_;
  uint8_t lineParameters_;
  uint8_t flow_ = 0;
  bool remoteStopped_ = false;            // an obeyed XOFF came, no XON yet
  bool remoteHeld_ = false;               // the input level has held the remote
  std::optional<uint8_t> flowCharacter_;  // XON or XOFF waiting for the line
  mutable LineState lineState_{};
  mutable uint32_t seenChanges_ = 0;
  mutable bool lineStateKnown_ = false;
  // The last settle left no output waiting, on a line that counts its
  // changes; only a delivery point's service unsettles the port between
  // calls, and every call that changes the port settles it.
  bool settled_ = false;
  uint32_t settledChanges_ = 0;  // the line's state changes at the last settle
  // What the last settle of a settled port found: its status, and whether
  // output may leave (no XOFF obeyed, CTS up where it counts).
  uint16_t quietStatus_ = 0;
  bool outputFree_ = false;
  // A take that leaves the input of a quiet port below this settles it:
  // there the input tops up from the line, or the remote is released.
  uint16_t settleBelow_ = 0;
};

}  // namespace pc
