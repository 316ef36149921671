// DOS's error codes, as its calls and the run time's file operations give
// them (a door tests a shared file's open against these).
#pragma once

#include <cstdint>

namespace pc {

namespace doserr {
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kArenaTrashed = 7;
inline constexpr uint16_t kNotEnoughMemory = 8;
inline constexpr uint16_t kInvalidBlock = 9;
inline constexpr uint16_t kBadEnvironment = 10;
inline constexpr uint16_t kBadFormat = 11;
inline constexpr uint16_t kInvalidAccess = 12;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kCurrentDirectory = 16;
inline constexpr uint16_t kNoMoreFiles = 18;
inline constexpr uint16_t kSharingViolation = 32;
inline constexpr uint16_t kFileExists = 80;
}  // namespace doserr

}  // namespace pc
