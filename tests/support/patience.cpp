/*
 * Polls a condition until a steady-clock deadline; done() is asked before the time, so it gets at
 * least one look.
 */
#include "patience.h"

#include <thread>

namespace support {

bool waitUntil(const std::function<bool()>& done, std::chrono::duration<double> patience,
               std::chrono::milliseconds pause) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace support
