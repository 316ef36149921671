/*
 * Carries out reads, writes, waits and line control on an open port by calling the current device
 * layer and, on ports with rings of their own, by working on the input and output rings directly.
 * Outcomes travel through the shared comm status: many operations set it to success first, poll
 * the layer, and hand a failure to reportError. Waits poll against a tick timer and the port's
 * abort check. Ring fields shared with the interrupt service are changed with interrupts off,
 * while ports without rings take separate paths through the layer.
 */
#include "comm/port_ops.h"

#include <algorithm>

#include "comm/comm_status.h"
#include "comm/port_registry.h"
#include "pc/chips/cpu.h"
#include "pc/chips/uart_registers.h"
#include "pc/io/io.h"

namespace comm {
namespace {

constexpr uint16_t kMaxItem = 255;
// takeModemStatus's mask that clears none of the change bits.
constexpr uint8_t kKeepEveryBit = 0xFF;

DeviceLayer& layer() { return deviceLayer(); }
void report(PortRecord* port, uint16_t code) { layer().reportError(port, code); }

// Hands a time-out or abandon that ended a wait to the layer in its reported
// form; true when there was one.
bool reportWaitEnd(PortRecord* port) {
  // The remainder strips the reported mark, so a condition compares equal whether or not it has
  // been reported already.
  uint16_t condition = getCommStatus() % status::kReported;
  if (condition != status::kTimeout && condition != status::kAborted) return false;
  report(port, condition + status::kReported);
  return true;
}

// Only the ASCII letters change: 'a' (97) becomes 65, and characters above 127 stay as they are.
uint8_t upperCase(uint8_t ch) { return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 32) : ch; }

// Builds one delimited item from the characters next(ch) hands over; next
// returns false when the read has to stop before that character (the item
// then keeps what it has).
template <typename Next>
void readItem(PortRecord* port, pc::Text& s, uint8_t maxLen, const CharSet& delimiters, Next next) {
  // A maxLen of 0 means no length limit, which leaves the delimiter, a refusal by next, or the
  // 255th character to end the item.
  bool hasSet = !delimiters.empty();
  for (uint16_t i = 1;; ++i) {
    uint8_t ch = 0;
    if (!next(i, ch)) return;
    s += static_cast<char>(ch);
    bool onDelimiter = hasSet && delimiters.contains(ch);
    if (onDelimiter || (maxLen > 0 && i >= maxLen)) {
      // i counts from 1 and includes the delimiter, so for "AB" and a delimiter i is 3 and
      // truncating to 2 removes just the delimiter. A delimiter that is also the maxLen-th
      // character is still treated as a delimiter.
      if (onDelimiter && !optionsSet(port, option::kKeepDelimiter)) s.truncate(i - 1u);
      return;
    }
    // Reached only when neither end condition held, so an item of exactly 255 characters with
    // maxLen 255 is complete and not too long.
    if (i == kMaxItem) {
      report(port, status::kItemTooLong + status::kReported);
      return;
    }
  }
}

// Copies into the output ring at its write position: up to the ring's end,
// then from its start.
void copyIntoRing(Ring& ring, const uint8_t* data, uint16_t length) {
  // With end 100, writePosition 90 and length 20, 10 bytes go to 90..99, 10 to 0..9, and the
  // position becomes 110 - 100 = 10. The caller must have limited length to the free places, or
  // unsent data is overwritten. The sum is 32 bits wide so that it can't wrap before the
  // comparison.
  uint16_t first = std::min<uint16_t>(length, static_cast<uint16_t>(ring.end - ring.writePosition));
  std::copy_n(data, first, ring.storage + ring.writePosition);
  std::copy_n(data + first, length - first, ring.storage);
  uint32_t next = static_cast<uint32_t>(ring.writePosition) + length;
  ring.writePosition = static_cast<uint16_t>(next >= ring.end ? next - ring.end : next);
}

struct Occupancy {
  uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
};

Occupancy occupancy(PortRecord* port) {
  Occupancy o;
  layer().bufferStatus(port, o.inFree, o.outFree, o.inUsed, o.outUsed);
  return o;
}

}  // namespace

bool CharSet::empty() const {
  return std::all_of(bits.begin(), bits.end(), [](uint8_t byte) { return byte == 0; });
}

void CharSet::addCaseVariants() {
  // Works by the distance of 32 between the cases: 'A' (65) brings in 97 here, and 'a' brings in
  // 65 in the second loop.
  for (unsigned k = 64; k <= 96; ++k) {
    if (contains(static_cast<uint8_t>(k))) add(static_cast<uint8_t>(k + 32));
  }
  for (unsigned k = 96; k <= 128; ++k) {
    if (contains(static_cast<uint8_t>(k))) add(static_cast<uint8_t>(k - 32));
  }
}

// Sets the plain condition without reporting it; the waiting caller does that once its loop has
// ended. The timer is tested first, so a time-out wins over an abandon in the same pass.
bool checkTimeoutOrAbort(PortRecord* port, const TickTimer& timer) {
  if (timerExpired(timer)) {
    setCommStatus(status::kTimeout);
    return true;
  }
  if (port->abortCheck != nullptr && port->abortCheck()) {
    setCommStatus(status::kAborted);
    return true;
  }
  return false;
}

void getCharWait(PortRecord* port, uint8_t& ch, uint16_t timeout) {
  setCommStatus(status::kSuccess);
  ch = 255;
  // A character already waiting is taken before any timer is set, so even a time-out of 0 gets it.
  if (layer().charReady(port)) {
    layer().getChar(port, ch);
    return;
  }
  TickTimer timer;
  setTimer(timer, timeout);
  // Readiness is tested before the timer in each pass, so a character that arrives just as time
  // runs out is still read.
  while (!layer().charReady(port) && !checkTimeoutOrAbort(port, timer)) {
  }
  if (!reportWaitEnd(port)) layer().getChar(port, ch);
}

void peekCharWait(PortRecord* port, uint8_t& ch, uint16_t index, uint16_t timeout) {
  // index counts from 1: the first character needs only charReady, while index 5 needs an input
  // count of at least 5.
  auto enough = [&] { return index == 1 ? layer().charReady(port) : inputCount(port) >= index; };
  if (enough()) {
    layer().peekChar(port, ch, index);
    return;
  }
  TickTimer timer;
  setTimer(timer, timeout);
  bool ready = false;
  // Keeping the result in ready tells afterwards whether the character came or the wait was cut
  // short.
  while (!(ready = enough()) && !checkTimeoutOrAbort(port, timer)) {
  }
  if (ready) layer().peekChar(port, ch, index);
  reportWaitEnd(port);
}

bool itemBuffered(PortRecord* port, uint8_t maxLen, CharSet delimiters) {
  if (!port->ownBuffers) {
    report(port, status::kNeedsOwnRings);
    return false;
  }
  uint16_t waiting = inputCount(port);
  // Enough characters for the full length make an item without a delimiter. Past this point fewer
  // than maxLen are waiting (or there is no limit), so any delimiter found below lies within the
  // length.
  if (maxLen > 0 && maxLen <= waiting) return true;
  if (delimiters.empty()) return false;
  if (optionsSet(port, option::kIgnoreCase)) delimiters.addCaseVariants();
  // The index is 32 bits wide because a 16-bit one would wrap to 0 after 65535 and not end the
  // loop when that many are waiting.
  for (uint32_t i = 1; i <= waiting; ++i) {
    uint8_t ch = 0;
    layer().peekChar(port, ch, static_cast<uint16_t>(i));
    if (delimiters.contains(ch)) return true;
  }
  return false;
}

// Takes what is there without waiting. The set is passed by value, so adding the case variants
// leaves the caller's set alone.
void getDelimited(PortRecord* port, pc::Text& s, uint8_t maxLen, CharSet delimiters) {
  setCommStatus(status::kSuccess);
  s.clear();
  bool hasSet = !delimiters.empty();
  if (maxLen == 0 && !hasSet) {
    report(port, status::kInvalidArgument);
    return;
  }
  if (hasSet && optionsSet(port, option::kIgnoreCase)) delimiters.addCaseVariants();
  // Without incomplete items the whole item has to be waiting before any of
  // it is taken.
  if (!optionsSet(port, option::kIncompleteItems) && port->ownBuffers &&
      !itemBuffered(port, maxLen, delimiters)) {
    report(port, status::kNothingWaiting + status::kReported);
    return;
  }
  readItem(port, s, maxLen, delimiters, [&](uint16_t i, uint8_t& ch) {
    if (!layer().charReady(port)) {
      // i tells the two cases apart: at 1 nothing was read, later the item has begun and s keeps
      // the part already taken.
      report(port, (i == 1 ? status::kNothingWaiting : status::kItemIncomplete) + status::kReported);
      return false;
    }
    layer().getChar(port, ch);
    // A receive error stops the item before this character is appended, and its status stays for
    // the caller.
    return getCommStatus() == status::kSuccess;
  });
}

void getDelimitedWait(PortRecord* port, pc::Text& s, uint8_t maxLen, CharSet delimiters, uint16_t timeout) {
  setCommStatus(status::kSuccess);
  s.clear();
  TickTimer timer;
  setTimer(timer, timeout);
  if (!delimiters.empty() && optionsSet(port, option::kIgnoreCase)) delimiters.addCaseVariants();

  if (!port->ownBuffers) {
    // Character by character, each with the full time-out.
    readItem(port, s, maxLen, delimiters, [&](uint16_t, uint8_t& ch) {
      // Each call starts a fresh timer, so the whole item may take up to about maxLen times the
      // time-out; the timer set above serves only ports with rings.
      getCharWait(port, ch, timeout);
      uint16_t condition = getCommStatus() % status::kReported;
      if (condition == status::kSuccess) return true;
      if (condition == status::kNothingWaiting) report(port, status::kItemIncomplete + status::kReported);
      return false;
    });
    return;
  }

  // Kept apart because getDelimited resets the status to success when it starts.
  uint16_t waitEnd = status::kSuccess;
  while (!itemBuffered(port, maxLen, delimiters)) {
    if (checkTimeoutOrAbort(port, timer)) {
      waitEnd = getCommStatus() % status::kReported;
      break;
    }
  }
  // Nothing has been removed from the ring yet, so the partial item remains for a later read.
  if (waitEnd != status::kSuccess && !optionsSet(port, option::kIncompleteItems)) {
    report(port, waitEnd + status::kReported);
    return;
  }
  getDelimited(port, s, maxLen, delimiters);
  // What had arrived goes to the caller together with the time-out or abandon.
  uint16_t readStatus = getCommStatus();
  uint16_t readCondition = readStatus % status::kReported;
  // Any other condition from the read, such as a receive error, stands and is not replaced by the
  // time-out.
  if (waitEnd != status::kSuccess &&
      (readStatus == status::kSuccess || readCondition == status::kNothingWaiting ||
       readCondition == status::kItemIncomplete)) {
    report(port, waitEnd + status::kReported);
  }
}

// Consumes input up to and including the target. One timer covers the whole wait, so arriving
// characters don't extend it. An empty target matches nothing: input is read and dropped until the
// time-out, an abandon or an error.
void waitForString(PortRecord* port, std::string_view target, uint16_t timeout) {
  setCommStatus(status::kSuccess);
  bool ignoreCase = optionsSet(port, option::kIgnoreCase);
  pc::Text wanted(target);
  if (ignoreCase) {
    for (std::size_t i = 0; i < wanted.size(); ++i) wanted[i] = static_cast<char>(upperCase(wanted[i]));
  }
  TickTimer timer;
  setTimer(timer, timeout);
  std::size_t matched = 0;
  for (;;) {
    if (layer().charReady(port)) {
      uint8_t received = 0;
      layer().getChar(port, received);
      char ch = static_cast<char>(ignoreCase ? upperCase(received) : received);
      // A mismatch restarts the match at this character only, never at a
      // shorter partial match.
      if (!wanted.empty()) {
        if (wanted[matched] == ch) {
          if (++matched == wanted.size()) return;
        } else {
          // Waiting for "AT" with "AAT" arriving: the first A gives 1, the second mismatches T but
          // equals wanted[0] and gives 1 again, then T completes the match.
          matched = wanted[0] == ch ? 1 : 0;
        }
      }
    }
    if (getCommStatus() != status::kSuccess || checkTimeoutOrAbort(port, timer)) break;
  }
  reportWaitEnd(port);
}

void putString(PortRecord* port, std::string_view s) {
  setCommStatus(status::kSuccess);
  // Without partial writes the string goes out whole or not at all. With them, characters queued
  // before a failure stay queued, and the caller isn't told how many.
  if (!optionsSet(port, option::kPartialWrites) && outputFree(port) < s.size()) {
    report(port, status::kRingOverflow + status::kReported);
    return;
  }
  for (char ch : s) {
    layer().putChar(port, static_cast<uint8_t>(ch));
    if (getCommStatus() != status::kSuccess) return;
  }
}

void putBlock(PortRecord* port, const uint8_t* data, uint16_t length, uint16_t& sent) {
  setCommStatus(status::kSuccess);
  sent = 0;
  if (length == 0) {
    report(port, status::kInvalidArgument);
    return;
  }
  bool partial = optionsSet(port, option::kPartialWrites);
  uint16_t free = outputFree(port);
  if (!partial && free < length) {
    report(port, status::kRingOverflow + status::kReported);
    return;
  }
  if (!port->ownBuffers) {
    // The full length is passed even when free is smaller; sent comes back from the layer.
    layer().writeBlock(port, data, length, sent);
    return;
  }
  // A shortened write still ends with status success, so the caller has to compare sent with its
  // length.
  length = std::min(length, free);
  // The interrupt service reads the ring, its count and its write position.
  bool interrupts = pc::disableInterrupts();
  // Data, count and transmitter start belong in one stretch with interrupts off, so the interrupt
  // service can't see a count that doesn't match the ring.
  copyIntoRing(port->output, data, length);
  port->outCount = static_cast<uint16_t>(port->outCount + length);
  layer().startTransmitter(port);
  pc::restoreInterrupts(interrupts);
  sent = length;
}

std::span<const uint8_t> inputInPlace(PortRecord* port) {
  if (!port->ownBuffers) {
    const LookAhead& ahead = port->lookAhead;
    if (ahead.count == 0 && port->fillLookAhead != nullptr) port->fillLookAhead(port);
    return {ahead.storage + ahead.next, ahead.count};
  }
  if (port->inCount == 0) return {};
  const Ring& ring = port->input;
  const uint16_t toEnd = static_cast<uint16_t>(ring.end - ring.readPosition);
  // Stops at the ring's end: with end 100, readPosition 90 and 30 waiting, 10 bytes are returned,
  // and the other 20 come from the next call after skipInput(10).
  return {ring.storage + ring.readPosition, std::min(port->inCount, toEnd)};
}

void skipInput(PortRecord* port, uint16_t count) {
  if (count == 0) return;
  // count must not exceed the length of the piece inputInPlace returned, or the subtractions below
  // wrap. For 5 bytes, 4 are skipped here and getChar takes the fifth.
  const uint16_t before = static_cast<uint16_t>(count - 1);
  if (!port->ownBuffers) {
    LookAhead& ahead = port->lookAhead;
    ahead.next = static_cast<uint16_t>(ahead.next + before);
    ahead.count = static_cast<uint16_t>(ahead.count - before);
  } else {
    // The interrupt service reads the count; the read position is ours.
    bool interrupts = pc::disableInterrupts();
    Ring& ring = port->input;
    const uint32_t next = static_cast<uint32_t>(ring.readPosition) + before;
    ring.readPosition = static_cast<uint16_t>(next >= ring.end ? next - ring.end : next);
    port->inCount = static_cast<uint16_t>(port->inCount - before);
    pc::restoreInterrupts(interrupts);
  }
  uint8_t last;
  layer().getChar(port, last);
}

void drainOutput(PortRecord* port, uint16_t timeout) {
  setCommStatus(status::kSuccess);
  TickTimer timer;
  setTimer(timer, timeout);
  // Watches the output ring's count in the record; transmitterEmpty is the test for the
  // transmitter itself.
  while (getCommStatus() == status::kSuccess && port->outCount != 0 && !checkTimeoutOrAbort(port, timer)) {
  }
  reportWaitEnd(port);
}

void flushInput(PortRecord* port) { layer().flushBuffers(port, true, false); }
void flushOutput(PortRecord* port) { layer().flushBuffers(port, false, true); }

uint16_t inputCount(PortRecord* port) { return occupancy(port).inUsed; }
uint16_t outputCount(PortRecord* port) { return occupancy(port).outUsed; }
uint16_t outputFree(PortRecord* port) { return occupancy(port).outFree; }

uint16_t outputRoom(PortRecord* port) {
  if (port->ownBuffers) return outputFree(port);
  // The driver's own count: neither rounded to "mostly free" nor taken as
  // empty at one character in use.
  const uint16_t options = port->options;
  // The layer reads these options when it reports the free count, so they are switched for one
  // call and the whole word is put back. 0x8077 becomes 0x4077 and then 0x8077 again.
  port->options = static_cast<uint16_t>((options | option::kFossilExactFree) & ~option::kFossilOneByteEmpty);
  const uint16_t room = outputFree(port);
  port->options = options;
  return room;
}

void enableHardwareFlow(PortRecord* port, uint16_t stopAt, uint16_t resumeAt, uint16_t flowOptions) {
  layer().setHardwareFlow(port, true, stopAt, resumeAt, flowOptions);
}

void setDtr(PortRecord* port, bool on) {
  // The layer sets both lines at once, so the other one is repeated from the shadow; a stale
  // shadow would change RTS here, or DTR in setRts.
  layer().setModemControl(port, on, (port->modemControlShadow & pc::uart_reg::mcr::kRts) != 0);
}

void setRts(PortRecord* port, bool on) {
  layer().setModemControl(port, (port->modemControlShadow & pc::uart_reg::mcr::kDtr) != 0, on);
}

// Returns the status as read, then keeps only the keepMask bits in the shadow: 0xB1 with mask 0xF0
// returns 0xB1 and leaves 0xB0. Interrupts are off for the update because the shadow is shared
// with the interrupt service.
uint8_t takeModemStatus(PortRecord* port, uint8_t keepMask) {
  bool interrupts = pc::disableInterrupts();
  port->modemStatusShadow = layer().modemStatus(port);
  pc::restoreInterrupts(interrupts);
  uint8_t value = port->modemStatusShadow;
  interrupts = pc::disableInterrupts();
  port->modemStatusShadow &= keepMask;
  pc::restoreInterrupts(interrupts);
  return value;
}

bool carrierDetected(PortRecord* port) {
  return (takeModemStatus(port, kKeepEveryBit) & pc::uart_reg::msr::kDcd) != 0;
}

bool transmitterEmpty(PortRecord* port) {
  port->lineStatusShadow = layer().lineStatus(port);
  // TEMT is set once both the holding and the shift register are empty, so the last character has
  // left the chip.
  return (port->lineStatusShadow & pc::uart_reg::lsr::kTemt) != 0;
}

void setAbortFunction(PortRecord* port, AbortCheck check) { port->abortCheck = check; }

void setOptions(PortRecord* port, uint16_t bits) {
  // Protected bits are masked out of the request: 0x1008 on 0x0077 gives 0x007F.
  port->options = static_cast<uint16_t>(port->options | (bits & ~option::kProtected));
}

void clearOptions(PortRecord* port, uint16_t bits) {
  // A protected bit survives here too: clearing 0x1001 from 0x1077 gives 0x1076.
  port->options = static_cast<uint16_t>(port->options & ~(bits & ~option::kProtected));
}

// True only if all the given bits are set, so a combined mask doesn't ask for "any of these"; a
// mask of 0 gives true.
bool optionsSet(PortRecord* port, uint16_t bits) { return (port->options & bits) == bits; }

}  // namespace comm
