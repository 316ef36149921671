// The machine's extended-memory (XMS) driver: blocks of host memory, in
// kilobytes, that a program allocates under handles and moves bytes into
// and out of (interface in xms_interface.h). There is no high memory area
// and no A20 line to switch; those functions answer "not implemented".
//
// Whoever builds it (installMemoryDrivers) hooks the multiplex interrupt
// to tell programs where the entry is, and places call() there.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pc/chips/cpu.h"

namespace pc {

class XmsDriver {
 public:
  // Handles for programs, as many as drivers of the time gave by default.
  static constexpr int kHandles = 32;

  explicit XmsDriver(uint32_t kilobytes);

  // The far entry: the function in AH.
  void call(Registers& regs);

 private:
  struct FreeMemory {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  struct Block {
    bool used = false;
    uint32_t kilobytes = 0;
    std::unique_ptr<uint8_t, FreeMemory> memory;  // zeroed
  };
  // Where a move reads or writes: the bytes from the offset on, and how
  // many of them there are (below 0 for an offset past the end).
  struct Span {
    bool known = false;  // an allocated handle, or conventional memory
    uint8_t* bytes = nullptr;
    int64_t room = 0;
  };

  uint8_t allocate(uint16_t kilobytes, uint16_t& handle);
  uint8_t free(uint16_t handle);
  uint8_t move(const Registers& regs);
  Span span(uint16_t handle, uint32_t offset) const;
  bool valid(uint16_t handle) const { return handle >= 1 && handle <= kHandles && blocks_[handle - 1].used; }

  uint32_t freeKilobytes_;
  std::vector<Block> blocks_;
};

}  // namespace pc
