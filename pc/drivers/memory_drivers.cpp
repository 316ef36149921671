#include "pc/drivers/memory_drivers.h"

#include <memory>

#include "pc/chips/cpu.h"
#include "pc/drivers/ems.h"

namespace pc {
namespace {

// Where the drivers are resident: upper memory that neither the video
// adapters (A000h..BFFFh) nor the ROM (F000h on) use. The EMS driver's
// device header and entry sit in the paragraphs before its page frame; the
// frame takes the 64 KB from E000h.
constexpr uint16_t kEmsDriverSegment = 0xD000;
constexpr uint16_t kEmsFrameSegment = 0xE000;

std::unique_ptr<EmsDriver> emsDriver;

void callEms(Registers& regs) { emsDriver->call(regs); }

}  // namespace

void installMemoryDrivers(uint32_t emsKilobytes, uint32_t) {
  emsDriver.reset();
  Cpu& processor = cpu();
  if (emsKilobytes > 0) {
    const auto pages = static_cast<uint16_t>(emsKilobytes * 1024 / ems::kPageSize);
    emsDriver = std::make_unique<EmsDriver>(pages, kEmsDriverSegment, kEmsFrameSegment);
    processor.setVector(ems::kInterrupt, callEms);
    processor.placeEntry({kEmsDriverSegment, EmsDriver::kEntryOffset}, callEms);
  }
}

}  // namespace pc
