#include "pc/drivers/memory_drivers.h"

#include <memory>

#include "pc/chips/cpu.h"
#include "pc/drivers/ems.h"
#include "pc/drivers/xms.h"
#include "pc/drivers/xms_interface.h"

namespace pc {
namespace {

// Where the drivers are resident: upper memory that neither the video
// adapters (A000h..BFFFh) nor the ROM (F000h on) use. The EMS driver's
// device header and entry sit in the paragraphs before its page frame, the
// XMS driver's entry in its own paragraph after them; the frame takes the
// 64 KB from E000h.
constexpr uint16_t kEmsDriverSegment = 0xD000;
constexpr FarAddress kXmsEntry{0xD002, 0x0000};
constexpr uint16_t kEmsFrameSegment = 0xE000;

std::unique_ptr<EmsDriver> emsDriver;
std::unique_ptr<XmsDriver> xmsDriver;
InterruptHandler multiplexBefore = nullptr;

void callEms(Registers& regs) { emsDriver->call(regs); }
void callXms(Registers& regs) { xmsDriver->call(regs); }

void xmsMultiplex(Registers& regs) {
  if (regs.ax == xms::kInstallationCheck) {
    regs.setAl(xms::kInstalled);
  } else if (regs.ax == xms::kEntryAddress) {
    regs.es = kXmsEntry.segment;
    regs.bx = kXmsEntry.offset;
  } else {
    multiplexBefore(regs);
  }
}

}  // namespace

void installMemoryDrivers(uint32_t emsKilobytes, uint32_t xmsKilobytes) {
  emsDriver.reset();
  xmsDriver.reset();
  Cpu& processor = cpu();
  if (emsKilobytes > 0) {
    const auto pages = static_cast<uint16_t>(emsKilobytes * 1024 / ems::kPageSize);
    emsDriver = std::make_unique<EmsDriver>(pages, kEmsDriverSegment, kEmsFrameSegment);
    processor.setVector(ems::kInterrupt, callEms);
    processor.placeEntry({kEmsDriverSegment, EmsDriver::kEntryOffset}, callEms);
  }
  if (xmsKilobytes > 0) {
    xmsDriver = std::make_unique<XmsDriver>(xmsKilobytes);
    multiplexBefore = processor.vector(xms::kMultiplexInterrupt);
    processor.setVector(xms::kMultiplexInterrupt, xmsMultiplex);
    processor.placeEntry(kXmsEntry, callXms);
  }
}

}  // namespace pc
