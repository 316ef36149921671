// The PC's first megabyte: real-mode memory addressed by segment and offset.
//
// Text video memory (B000h, B800h), the BIOS data area (0040h, its layout
// below) and the ROM's model byte (F000:FFFE) live here. This is the raw
// memory; the program reads it through the BIOS (bios/data_area.h), which
// brings what interrupts keep current up to date first.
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
// Raw memory at segment:offset (no side effects), the address wrapping at
// the megabyte; a word is little-endian, its second byte at offset + 1
// within the segment.
inline uint8_t& memoryByte(uint16_t segment, uint16_t offset) {
  return detail::memory[linear(segment, offset) % kMemorySize];
}
inline uint16_t memoryWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(memoryByte(segment, offset) |
                               memoryByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}
inline void setMemoryWord(uint16_t segment, uint16_t offset, uint16_t value) {
  memoryByte(segment, offset) = static_cast<uint8_t>(value);
  memoryByte(segment, static_cast<uint16_t>(offset + 1)) = static_cast<uint8_t>(value >> 8);
}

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
