// What DOS makes of host files: error codes, attributes and packed times.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace pc::dos_detail {

// The DOS error code for a host errno.
uint16_t dosErrorOf(int hostErrno);

// Read-only: we may not write it, or nobody may (so the attribute holds for
// a privileged user too).
bool isReadOnly(const std::string& hostPath, const struct stat& st);

// Directory 10h, archive 20h for regular files, read-only 01h, hidden 02h
// for dot-files.
uint8_t attributesOf(const std::string& hostPath, const struct stat& st);

// Whether the host path lies on a network file system.
bool isOnNetwork(const std::string& hostPath);

// DOS packed local date (high word) and time (low word); times before 1980
// give 1980-01-01 00:00:00.
uint32_t packedDateTime(time_t time);

}  // namespace pc::dos_detail
