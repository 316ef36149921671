// Keys by name, as the call's trace shows them: what the kit decoded and
// from which side.
#pragma once

#include <cstdint>
#include <string>

#include "pc/host/trace.h"

namespace kit {

enum class KeySource : uint8_t { caller, local };

// The key's name: a character in quotes, a control key (Enter, Ctrl-A), and
// for the local keyboard its extended keys (F1, Alt-H, Up); a caller's byte
// above 127 is a character, shown by its code.
std::string keyName(uint8_t key, KeySource source);

// Traces the key, when keys are traced.
void writeKeyTrace(uint8_t key, KeySource source);
inline void traceKey(uint8_t key, KeySource source) {
  if (pc::trace::on(pc::trace::Topic::keys)) [[unlikely]]
    writeKeyTrace(key, source);
}
// Traces a cursor key decoded from its ANSI sequence (ESC [ C: Right).
void traceDecodedKey(uint8_t key, KeySource source);

}  // namespace kit
