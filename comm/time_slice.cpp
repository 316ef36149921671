/*
 * Makes two software interrupts in a row, each from its own register set with just AX loaded; the
 * registers that come back are not looked at.
 */
#include "comm/time_slice.h"

#include <cstdint>

#include "comm/hardware.h"
#include "pc/chips/cpu.h"

namespace comm {
namespace {

constexpr uint16_t kReleaseTimeSlice = 0x1000;  // int 15h
constexpr uint8_t kMultiplex = 0x2F;
constexpr uint16_t kMultiplexIdle = 0x1680;

void call(uint8_t interrupt, uint16_t ax) {
  pc::Registers regs;
  regs.ax = ax;
  pc::cpu().interrupt(interrupt, regs);
}

}  // namespace

void releaseTimeSlice() {
  call(hw::bios::kSystemServices, kReleaseTimeSlice);
  call(kMultiplex, kMultiplexIdle);
}

}  // namespace comm
