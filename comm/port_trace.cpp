/*
 * Turns port status codes into readable text and writes the port topic's trace lines. A status is
 * looked up in a constant table and its text is appended to the number; an opening or closing
 * names the port instead. Nothing is remembered between calls, so the caller of traceCommStatus
 * has to supply the earlier status for the comparison.
 */
#include "comm/port_trace.h"

#include <string>

#include "comm/comm_status.h"

namespace comm {
namespace {

struct StatusMeaning {
  uint16_t code;
  std::string_view meaning;
};

// The search takes the first row whose code matches. kSuccess has no row, so a return to success
// is traced as a bare number.
constexpr StatusMeaning kStatusMeanings[] = {
    {status::kNoMemory, "not enough memory"},
    {status::kNoFreeSlot, "no free port slot"},
    {status::kOverrun, "overrun: received characters lost"},
    {status::kParity, "parity error"},
    {status::kFraming, "framing error"},
    {status::kRingOverflow, "input ring overflowed"},
    {status::kNothingWaiting, "no character waiting"},
    {status::kTimeout, "timed out"},
    {status::kItemIncomplete, "item incomplete"},
    {status::kItemTooLong, "item too long"},
    {status::kAborted, "aborted"},
    {status::kNoFossil, "no FOSSIL driver"},
    {status::kFossilLineRefused, "the FOSSIL driver refused the line settings"},
    {status::kRingSize, "ring size out of range"},
    {status::kFossilBaud, "a rate the FOSSIL driver cannot set"},
    {status::kFossilFlow, "flow control the FOSSIL driver cannot set"},
    {status::kNoLayer, "no device layer installed"},
    {status::kNoUart, "no UART at the port"},
    {status::kFossilParity, "parity the FOSSIL driver cannot set"},
    {status::kFlowThresholds, "flow thresholds out of range"},
    {status::kBaudRange, "rate out of range"},
    {status::kInvalidArgument, "invalid argument"},
    {status::kNeedsOwnRings, "the port needs its own rings"},
    {status::kNotOffered, "not offered by this device layer"},
};

// portNumber counts from 0, so 0 is written as COM1.
std::string portName(const PortRecord& port) { return "COM" + std::to_string(port.portNumber + 1); }

}  // namespace

// A reported 18905 is reduced to 18905 % 10000 = 8905 and gets the text of kNoLayer. The remainder
// is below kReported, so the function calls itself at most once.
std::string_view commStatusMeaning(uint16_t value) {
  for (const StatusMeaning& entry : kStatusMeanings)
    if (entry.code == value) return entry.meaning;
  // A condition in its reported form means what the condition does.
  if (value > status::kReported) return commStatusMeaning(value % status::kReported);
  return {};
}

namespace detail {
// Set again and again by a poll (nothing waiting, each time), a status is
// traced when it changes.
void traceCommStatus(uint16_t previous, uint16_t value) {
  if (value == previous) return;
  std::string text = "status " + std::to_string(value);
  const std::string_view meaning = commStatusMeaning(value);
  if (!meaning.empty()) text += ": " + std::string(meaning);
  pc::trace::write(pc::trace::Topic::port, text);
}
}  // namespace detail

void tracePortOpened(const PortRecord& port, std::string_view layer) {
  // Asked first so that no text is built while the topic is off.
  if (!pc::trace::on(pc::trace::Topic::port)) return;
  pc::trace::write(pc::trace::Topic::port, portName(port) + " opened (" + std::string(layer) + ", slot " +
                                               std::to_string(port.slotNumber) + ", " +
                                               std::to_string(port.baud) + " bps)");
}

// Reads the record, so it has to run before freePortRecord destroys it.
void tracePortClosed(const PortRecord& port) {
  if (!pc::trace::on(pc::trace::Topic::port)) return;
  pc::trace::write(pc::trace::Topic::port, portName(port) + " closed");
}

}  // namespace comm
