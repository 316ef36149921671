// The PC's first megabyte: real-mode memory addressed by segment and offset.
//
// Text video memory (B000h, B800h), the BIOS data area (0040h) and the ROM's
// model byte (F000:FFFE) live here. Reads through peek*() are machine calls:
// reading the tick count (0040:006C) or the shift flags (0040:0017) first
// brings them up to date, as the PC's timer and keyboard interrupts would
// have done.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint32_t kMemorySize = 0x100000;
inline constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

namespace detail {
extern uint8_t memory[kMemorySize];
}
// Raw memory (no side effects); kMemorySize bytes.
inline uint8_t* realMemory() { return detail::memory; }

uint8_t peekByte(uint16_t segment, uint16_t offset);
uint16_t peekWord(uint16_t segment, uint16_t offset);
uint32_t peekLong(uint16_t segment, uint16_t offset);
void pokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void pokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// BIOS data area offsets (segment 0040h).
namespace bda {
inline constexpr uint16_t kSegment = 0x0040;
inline constexpr uint16_t kShiftFlags = 0x17;
inline constexpr uint16_t kVideoMode = 0x49;
inline constexpr uint16_t kColumns = 0x4A;
inline constexpr uint16_t kPageSize = 0x4C;
inline constexpr uint16_t kCursorPos = 0x50;  // page 0: column byte, row byte
inline constexpr uint16_t kCursorShape = 0x60;  // end line byte, start line byte
inline constexpr uint16_t kCrtcPort = 0x63;
inline constexpr uint16_t kTicks = 0x6C;
inline constexpr uint16_t kMidnight = 0x70;
inline constexpr uint16_t kRowsLess1 = 0x84;
inline constexpr uint16_t kCharHeight = 0x85;
}  // namespace bda

// Keyboard shift-flag bits at 0040:0017.
namespace shift {
inline constexpr uint8_t kRightShift = 0x01;
inline constexpr uint8_t kLeftShift = 0x02;
inline constexpr uint8_t kCtrl = 0x04;
inline constexpr uint8_t kAlt = 0x08;
}  // namespace shift

}  // namespace pc
