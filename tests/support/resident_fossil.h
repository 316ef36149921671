// Test support: the FOSSIL driver made resident on vector 14h of the
// running machine, as the board will make it: the driver serves the lines
// the test gives it (not the machine's COM ports, whose UARTs would read
// the same lines), waits in the machine's idle, and each int 14h call is a
// delivery point that services it first. The calls are recorded.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "pc/chips/cpu.h"
#include "pc/drivers/fossil.h"
#include "pc/lines/line.h"
#include "pc/lines/loopback.h"

namespace support {

class ResidentFossil {
 public:
  // Driver port n serves lines[n] (nullptr: nothing attached). Start the
  // machine first: starting it clears memory and the vectors.
  explicit ResidentFossil(std::array<std::shared_ptr<pc::LoopbackLine>, 8> lines);
  // Puts back the vector found.
  ~ResidentFossil();
  ResidentFossil(const ResidentFossil&) = delete;
  ResidentFossil& operator=(const ResidentFossil&) = delete;

  pc::FossilDriver& driver() { return driver_; }
  // The registers of every call, as they came in.
  const std::vector<pc::Registers>& calls() const { return calls_; }
  // The registers of the last call of the function; fails the test when
  // there was none.
  pc::Registers lastCall(uint8_t function) const;
  void forgetCalls() { calls_.clear(); }

 private:
  static void entry(pc::Registers& regs);

  std::array<std::shared_ptr<pc::LoopbackLine>, 8> lines_;
  pc::FossilDriver driver_;
  std::vector<pc::Registers> calls_;
  pc::InterruptHandler previous_;
};

// A segment of memory no program uses, for the driver's name.
inline constexpr uint16_t kFossilIdentificationSegment = 0xFE00;

}  // namespace support
