// File times for the transfer: a DOS packed date and time as seconds since
// 1 January 1970, over a small calendar of day numbers counted from
// 1 January 1900, and the octal text the file header carries.
#pragma once

#include <cstdint>
#include <string>

namespace transfer {

// A point in time: day number (0 = 1 January 1900, to 31 December 2078)
// and seconds since midnight (0..86399).
struct DateStamp {
  uint16_t days = 0;
  uint32_t seconds = 0;
};

inline constexpr uint16_t kInvalidDay = 65535;
inline constexpr uint32_t kSecondsPerDay = 86400;

// Hours added to universal time to get the file system's local time: the
// host keeps its files' times in universal time.
inline constexpr int16_t kZoneHours = 0;

bool isLeapYear(uint16_t year);
uint8_t daysInMonth(uint16_t month, uint16_t year);
bool validDate(uint16_t day, uint16_t month, uint16_t year);
// The day number, or kInvalidDay for a date outside the calendar.
uint16_t dayNumber(uint16_t day, uint16_t month, uint16_t year);
uint32_t timeToSeconds(uint8_t hour, uint8_t minute, uint8_t second);
DateStamp addToStamp(DateStamp stamp, uint16_t addDays, int32_t addSeconds);
// The distance between two stamps, whichever comes first.
DateStamp stampDifference(DateStamp a, DateStamp b);

// 1 January 1970 00:00:00.
DateStamp unixEpoch();
// Seconds since 1970 of a DOS packed date (high word) and time (low word);
// 0 for a date the calendar does not cover (after 2078).
uint32_t dosTimeToUnix(uint32_t packed);
// The DOS packed date and time of seconds since 1970, to the even second
// below; 0 for a time DOS cannot hold (before 1980) or the calendar does
// not cover (after 2078).
uint32_t unixToDosTime(uint32_t seconds);
// Exactly twelve octal digits, leading zeros kept.
std::string octalText(uint32_t value);

}  // namespace transfer
