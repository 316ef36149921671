// CommStatus: the status word of the last port or protocol operation, the
// conditions it reports, and the small helpers the port layer shares.
#pragma once

#include <cstdint>

#include "pc/host/trace.h"

namespace comm {

// Conditions (the status modulo 10000); the reported form adds 10000.
namespace status {
inline constexpr uint16_t kSuccess = 0;
inline constexpr uint16_t kNoMemory = 8;
inline constexpr uint16_t kNoFreeSlot = 2900;
inline constexpr uint16_t kOverrun = 2901;
inline constexpr uint16_t kParity = 2902;
inline constexpr uint16_t kFraming = 2903;
inline constexpr uint16_t kRingOverflow = 2921;
inline constexpr uint16_t kNothingWaiting = 2922;
inline constexpr uint16_t kTimeout = 2923;
inline constexpr uint16_t kItemIncomplete = 2924;
inline constexpr uint16_t kItemTooLong = 2925;
inline constexpr uint16_t kAborted = 2926;
inline constexpr uint16_t kNoFossil = 2950;
inline constexpr uint16_t kFossilLineRefused = 8900;
inline constexpr uint16_t kRingSize = 8901;
inline constexpr uint16_t kFossilBaud = 8903;
inline constexpr uint16_t kFossilFlow = 8904;
inline constexpr uint16_t kNoLayer = 8905;
inline constexpr uint16_t kNoUart = 8906;
inline constexpr uint16_t kFossilParity = 8907;
inline constexpr uint16_t kReported = 10000;  // added for the reported form
inline constexpr uint16_t kFlowThresholds = 18901;
inline constexpr uint16_t kBaudRange = 18903;
inline constexpr uint16_t kInvalidArgument = 18904;
inline constexpr uint16_t kNeedsOwnRings = 18910;
inline constexpr uint16_t kNotOffered = 18911;
}  // namespace status

namespace detail {
extern uint16_t commStatus;
// Traces a status that is not success (port_trace.cpp).
void traceCommStatus(uint16_t previous, uint16_t value);
}  // namespace detail

inline uint16_t getCommStatus() { return detail::commStatus; }
// Inline, so that the usual success costs nothing for the trace: the test
// falls away where the value is known.
inline void setCommStatus(uint16_t value) {
  if (value != status::kSuccess && pc::trace::on(pc::trace::Topic::port)) [[unlikely]]
    detail::traceCommStatus(detail::commStatus, value);
  detail::commStatus = value;
}

// Allocates size bytes; false (and an empty reference) when memory is short.
bool allocBlock(void*& block, uint16_t size);
// Releases a block (nothing for an empty reference) and empties the reference.
void freeBlock(void*& block, uint16_t size);
// low <= value <= high, unsigned 16-bit.
bool inRange(uint16_t value, uint16_t low, uint16_t high);

}  // namespace comm
