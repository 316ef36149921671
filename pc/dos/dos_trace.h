// DOS's part of the call's trace: a call that failed, with the DOS error's
// number and name and the file it was about.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/dos/dos_types.h"
#include "pc/host/trace.h"

namespace pc {

// "file not found", ...; empty for a number DOS does not give.
std::string_view dosErrorName(uint16_t error);

void writeDosFailure(std::string_view call, std::string_view file, uint16_t error);

inline uint16_t dosErrorIn(uint16_t error) { return error; }
template <typename T>
uint16_t dosErrorIn(const DosResult<T>& result) {
  return result.error;
}

// Passes the call's result on, tracing it when it is an error. Always
// inlined: all a call without a trace pays is the test.
template <typename Result>
[[gnu::always_inline]] inline Result traceFailure(std::string_view call, std::string_view file, Result result) {
  if (dosErrorIn(result) != 0 && trace::on(trace::Topic::dos)) [[unlikely]]
    writeDosFailure(call, file, dosErrorIn(result));
  return result;
}

}  // namespace pc
