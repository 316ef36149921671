// The machine's expanded-memory (EMS) driver: pages of 16 KB in host
// memory, which a program allocates under handles and sees through a page
// frame of four physical pages in the machine's memory (interface in
// ems_interface.h).
//
// The frame is real machine memory: the program reads and writes it
// directly. Mapping a logical page into a physical page first keeps what
// the program wrote there (copied back to the page that was mapped), then
// copies the new page in; so what was written through the frame is there
// again whenever its page is mapped again. A logical page is in the frame
// at most once: mapping it elsewhere moves it, its bytes kept.
//
// Whoever builds it (installMemoryDrivers) gives it the driver's segment,
// where it writes its device header with the name programs look for, and
// the page frame's segment, points vector 67h at call() and places that
// entry in the driver's segment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pc/chips/cpu.h"
#include "pc/drivers/ems_interface.h"

namespace pc {

class EmsDriver {
 public:
  // Handle 0 is the system's (it owns no pages here); programs get the
  // others, as many as a driver's byte-wide handle numbers allow.
  static constexpr int kHandles = 255;
  // Where in the driver's segment its interrupt entry lies: after the
  // 18-byte device header.
  static constexpr uint16_t kEntryOffset = 0x12;

  EmsDriver(uint16_t pages, uint16_t driverSegment, uint16_t frameSegment);

  // The int 67h entry: the function in AH.
  void call(Registers& regs);

 private:
  struct FreeMemory {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  struct Handle {
    bool used = false;
    uint16_t pages = 0;
    std::unique_ptr<uint8_t, FreeMemory> memory;  // pages * 16 KB, zeroed
  };
  // What a physical page of the frame shows: no handle, or a handle's page.
  struct Mapping {
    int handle = -1;
    uint16_t page = 0;
    bool operator==(const Mapping&) const = default;
  };

  uint8_t allocate(uint16_t pages, uint16_t& handle);
  uint8_t map(uint16_t handle, uint8_t physical, uint16_t logical);
  uint8_t free(uint16_t handle);
  bool valid(uint16_t handle) const { return handle < kHandles && handles_[handle].used; }
  uint8_t* framePage(int physical) const;
  uint8_t* logicalPage(Mapping mapping) const;
  // Copies what the program wrote through the physical page back to the
  // logical page mapped there, and leaves it unmapped.
  void unmap(int physical);

  uint16_t totalPages_;
  uint16_t freePages_;
  uint16_t frameSegment_;
  std::vector<Handle> handles_;
  Mapping frame_[ems::kPhysicalPages];
};

}  // namespace pc
