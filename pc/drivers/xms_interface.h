// The extended-memory (XMS) interface: a program finds the driver through
// the multiplex interrupt 2Fh and calls its entry far, with the function in
// AH. AX comes back 1 on success, or 0 with an error code in BL.
#pragma once

#include <cstdint>

namespace pc::xms {

// The multiplex interrupt's calls (AX).
inline constexpr uint8_t kMultiplexInterrupt = 0x2F;
inline constexpr uint16_t kInstallationCheck = 0x4300;  // -> AL kInstalled
inline constexpr uint16_t kEntryAddress = 0x4310;       // -> ES:BX the entry
inline constexpr uint8_t kInstalled = 0x80;

// Functions (AH).
namespace function {
inline constexpr uint8_t kVersion = 0x00;    // -> AX version (BCD), BX revision, DX 1 with a high memory area
inline constexpr uint8_t kQueryFree = 0x08;  // -> AX the largest free block, DX all free, in KB
inline constexpr uint8_t kAllocate = 0x09;   // DX KB -> DX handle
inline constexpr uint8_t kFree = 0x0A;       // DX handle
inline constexpr uint8_t kMove = 0x0B;       // DS:SI the move record
}  // namespace function

// The interface the driver serves: 2.00, whose 16-bit kilobyte counts
// bound the memory the driver offers.
inline constexpr uint16_t kVersion = 0x0200;

// The move record (16 bytes, little-endian): length, source handle and
// offset, destination handle and offset. Handle 0 means conventional
// memory, and its offset is then a real-mode address: offset in the low
// word, segment in the high word.
namespace move {
inline constexpr uint16_t kLength = 0;              // dword, even
inline constexpr uint16_t kSourceHandle = 4;        // word
inline constexpr uint16_t kSourceOffset = 6;        // dword
inline constexpr uint16_t kDestinationHandle = 10;  // word
inline constexpr uint16_t kDestinationOffset = 12;  // dword
inline constexpr uint16_t kSize = 16;
}  // namespace move

// Errors in BL.
namespace error {
inline constexpr uint8_t kNotImplemented = 0x80;
inline constexpr uint8_t kDriverError = 0x8E;   // the driver could not get its memory
inline constexpr uint8_t kAllAllocated = 0xA0;  // not that much memory is free
inline constexpr uint8_t kNoHandles = 0xA1;     // every handle is in use
inline constexpr uint8_t kBadHandle = 0xA2;     // no such handle is allocated
inline constexpr uint8_t kBadSourceHandle = 0xA3;
inline constexpr uint8_t kBadSourceOffset = 0xA4;  // the bytes lie beyond the source
inline constexpr uint8_t kBadDestinationHandle = 0xA5;
inline constexpr uint8_t kBadDestinationOffset = 0xA6;  // the bytes lie beyond the destination
inline constexpr uint8_t kBadLength = 0xA7;             // an odd length
}  // namespace error

}  // namespace pc::xms
