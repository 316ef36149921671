// The expanded-memory (EMS) interface on software interrupt 67h, as the
// driver serves it: AH selects the function, and AH comes back 0 on success
// or an error code. A program finds the driver by its device name at offset
// 10 of the segment its vector points to (Cpu::vectorAddress).
#pragma once

#include <cstdint>
#include <string_view>

namespace pc::ems {

inline constexpr uint8_t kInterrupt = 0x67;

// The device name a program looks for, at kNameOffset of the driver's
// segment (the name field of its device header).
inline constexpr std::string_view kDeviceName = "EMMXXXX0";
inline constexpr uint16_t kNameOffset = 10;

// Functions (AH).
namespace function {
inline constexpr uint8_t kStatus = 0x40;      // -> AH 0 when the hardware works
inline constexpr uint8_t kPageFrame = 0x41;   // -> BX the page frame's segment
inline constexpr uint8_t kPageCounts = 0x42;  // -> BX pages unallocated, DX pages in all
inline constexpr uint8_t kAllocate = 0x43;    // BX pages -> DX handle
inline constexpr uint8_t kMap = 0x44;         // AL physical page, BX logical page (kUnmap), DX handle
inline constexpr uint8_t kFree = 0x45;        // DX handle
inline constexpr uint8_t kVersion = 0x46;     // -> AL the version in BCD
}  // namespace function

// The answer of kVersion: 4.0.
inline constexpr uint8_t kVersion = 0x40;
// The logical page that kMap takes to leave the physical page unmapped.
inline constexpr uint16_t kUnmap = 0xFFFF;

// A page (logical in expanded memory, physical in the frame), and the
// frame's physical pages, one after the other.
inline constexpr uint32_t kPageSize = 16 * 1024;
inline constexpr uint16_t kPageParagraphs = kPageSize / 16;
inline constexpr int kPhysicalPages = 4;

// Results in AH.
namespace error {
inline constexpr uint8_t kNone = 0x00;
inline constexpr uint8_t kInternal = 0x80;         // the driver could not get its memory
inline constexpr uint8_t kBadHandle = 0x83;        // no such handle is allocated
inline constexpr uint8_t kBadFunction = 0x84;      // no such function
inline constexpr uint8_t kNoHandles = 0x85;        // every handle is in use
inline constexpr uint8_t kMoreThanTotal = 0x87;    // more pages than the memory has
inline constexpr uint8_t kMoreThanFree = 0x88;     // more pages than are unallocated
inline constexpr uint8_t kZeroPages = 0x89;        // an allocation of no pages
inline constexpr uint8_t kBadLogicalPage = 0x8A;   // past the handle's pages
inline constexpr uint8_t kBadPhysicalPage = 0x8B;  // not a page of the frame
}  // namespace error

}  // namespace pc::ems
