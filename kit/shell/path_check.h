// Taking a DOS path apart and looking at what it names, for the program
// search and the swap directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/runtime/text.h"

namespace kit {

// What checkPath found, as bits; negative results are errors.
namespace pathbits {
inline constexpr int16_t kWildcards = 0x01;
inline constexpr int16_t kExtension = 0x02;
inline constexpr int16_t kFileName = 0x04;
inline constexpr int16_t kDirectory = 0x08;
inline constexpr int16_t kDrive = 0x10;
inline constexpr int16_t kExists = 0x20;
// The DOS attribute byte of what was found sits in bits 8..14.
inline constexpr int kAttributeShift = 8;
inline constexpr int16_t kIsDirectory = 0x1000;
inline constexpr int16_t kIsReadOnly = 0x0100;
}  // namespace pathbits

namespace patherr {
inline constexpr int16_t kDriveNotReady = -1;
inline constexpr int16_t kNoSuchDirectory = -2;
inline constexpr int16_t kMisplacedDot = -3;
inline constexpr int16_t kBadDriveLetter = -4;
inline constexpr int16_t kDirectoryTooLong = -5;
inline constexpr int16_t kCriticalError = -6;
}  // namespace patherr

struct PathParts {
  pc::Text drive;      // "X:"
  pc::Text directory;  // full, from the root, with a final "\"
  pc::Text name;       // at most 8 characters
  pc::Text extension;  // with its dot, at most 3 characters after it
  pc::Text fullPath;   // the four above together
};

// Takes the path apart into drive, full directory, name and extension and
// looks it up. With treatDirAsFile false a name that turns out to be a
// directory becomes part of the directory.
int16_t checkPath(std::string_view path, bool treatDirAsFile, PathParts& parts);

// True when DOS reports attributes for the name and it is no directory.
bool isExistingFile(std::string_view name);

}  // namespace kit
