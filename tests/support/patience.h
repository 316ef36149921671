// Test support: how long a test waits for anything at most, and waiting for
// a condition that gives no event to wait on.
#pragma once

#include <chrono>
#include <functional>

namespace support {

// Only a guard against a broken program, line or peer hanging the test: far
// beyond what a loaded machine takes, and no test depends on it.
inline constexpr std::chrono::seconds kPatience{60};
inline constexpr int kPatienceMillis = static_cast<int>(std::chrono::milliseconds(kPatience).count());

// Looks at done() again after each pause until it holds (true) or patience
// has run out (false).
bool waitUntil(const std::function<bool()>& done, std::chrono::duration<double> patience = kPatience,
               std::chrono::milliseconds pause = std::chrono::milliseconds(5));

}  // namespace support
