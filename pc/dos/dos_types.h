// The words every part of the machine's DOS speaks: its error codes
// (dos_errors.h), open modes and attributes, a result with its error, a
// find's state, where the program stands in memory, and the packed date and
// time of its files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/dos/dos_errors.h"

namespace pc {

// Open modes: access in bits 0..2, sharing in bits 4..6.
namespace openmode {
inline constexpr uint8_t kRead = 0x00;
inline constexpr uint8_t kWrite = 0x01;
inline constexpr uint8_t kReadWrite = 0x02;
inline constexpr uint8_t kCompatibility = 0x00;
inline constexpr uint8_t kDenyAll = 0x10;
inline constexpr uint8_t kDenyWrite = 0x20;
inline constexpr uint8_t kDenyRead = 0x30;
inline constexpr uint8_t kDenyNone = 0x40;
inline constexpr uint8_t kAccessBits = 0x07;
inline constexpr uint8_t kSharingBits = 0x70;
}  // namespace openmode

namespace attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kVolume = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
}  // namespace attr

// A result: error 0 and a value, or a DOS error code.
template <typename T>
struct DosResult {
  uint16_t error = 0;
  T value{};
  bool ok() const { return error == 0; }
};

// The state of a find first/next search (the DOS DTA, in host form).
struct SearchRec {
  uint8_t attr = 0;
  uint16_t time = 0;  // DOS packed time
  uint16_t date = 0;  // DOS packed date
  uint32_t size = 0;
  std::string name;  // 8.3, as the host spells it
  // Search state
  std::string hostDirectory;
  std::string pattern;  // name and extension, 8 + 3 characters, blank-padded, upper case
  uint8_t searchAttr = 0;
  std::vector<std::string> pending;  // host names not yet looked at
};

// Where DOS put the program: its PSP, environment block and program block
// (segments; the block's control block is the paragraph before it).
struct ProgramImage {
  uint16_t psp = 0;
  uint16_t environment = 0;
  uint16_t paragraphs = 0;   // the program block's size, the PSP included
  uint16_t loadSegment = 0;  // the load image: code, then data, stack and heap
};

// A DOS packed date (years from 1980, month, day) and time (hours,
// minutes, seconds in twos).
inline uint16_t packDosDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
}
inline uint16_t packDosTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour & 0x1F) << 11 | (minute & 0x3F) << 5 | ((second / 2) & 0x1F));
}

}  // namespace pc
