#include "transfer/file_time.h"

namespace transfer {

bool isLeapYear(uint16_t year) {
  if (year % 4 != 0) return false;
  if (year % 4000 == 0) return false;
  // Within the calendar this makes 1900 a common year and 2000 a leap year.
  if (year % 100 != 0) return true;
  return year % 400 == 0;
}

uint8_t daysInMonth(uint16_t month, uint16_t year) {
  switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return isLeapYear(year) ? 29 : 28;
    // A month outside 1 to 12 has no days, so no day can be valid in it.
    default: return 0;
  }
}

bool validDate(uint16_t day, uint16_t month, uint16_t year) {
  return day >= 1 && year >= 1900 && year <= 2078 && month >= 1 && month <= 12 &&
         day <= daysInMonth(month, year);
}

uint16_t dayNumber(uint16_t day, uint16_t month, uint16_t year) {
  if (!validDate(day, month, year)) return kInvalidDay;
  // January and February 1900 would belong to shifted year -1, which the unsigned arithmetic below
  // cannot hold.
  if (year == 1900 && month == 1) return static_cast<uint16_t>(day - 1);
  if (year == 1900 && month == 2) return static_cast<uint16_t>(day + 30);
  // Years counted from March, so that the leap day ends a year.
  uint32_t shiftedMonth = month >= 3 ? month - 3u : month + 9u;
  uint32_t shiftedYear = (month >= 3 ? year : year - 1u) - 1900u;
  // 1461 is the number of days in four years, and (m * 153 + 2) / 5 counts the days before month m
  // from March. For 1 January 1970 the shifted year is 69 and the month 10: 25202 + 306 + 1 + 58 =
  // 25567. The last date, 31 December 2078, gives 65378, below kInvalidDay.
  uint32_t days = shiftedYear * 1461 / 4 + (shiftedMonth * 153 + 2) / 5 + day + 58;
  return static_cast<uint16_t>(days);
}

uint32_t timeToSeconds(uint8_t hour, uint8_t minute, uint8_t second) {
  return ((hour % 24) * 3600u + minute * 60u + second) % kSecondsPerDay;
}

DateStamp addToStamp(DateStamp stamp, uint16_t addDays, int32_t addSeconds) {
  DateStamp result = stamp;
  result.days = static_cast<uint16_t>(result.days + addDays);
  if (addSeconds >= 0) {
    result.seconds += static_cast<uint32_t>(addSeconds);
    result.days = static_cast<uint16_t>(result.days + result.seconds / kSecondsPerDay);
    result.seconds %= kSecondsPerDay;
    return result;
  }
  // Widened before negating, because the lowest int32_t has no positive counterpart. Adding -3700
  // to day 10, second 100 borrows a day and gives day 9, second 82800.
  uint32_t magnitude = static_cast<uint32_t>(-static_cast<int64_t>(addSeconds));
  result.days = static_cast<uint16_t>(result.days - magnitude / kSecondsPerDay);
  uint32_t rest = magnitude % kSecondsPerDay;
  if (rest > result.seconds) {
    result.days = static_cast<uint16_t>(result.days - 1);
    result.seconds += kSecondsPerDay;
  }
  result.seconds -= rest;
  return result;
}

DateStamp stampDifference(DateStamp a, DateStamp b) {
  bool aFirst = a.days < b.days || (a.days == b.days && a.seconds <= b.seconds);
  const DateStamp& earlier = aFirst ? a : b;
  const DateStamp& later = aFirst ? b : a;
  DateStamp difference;
  difference.days = static_cast<uint16_t>(later.days - earlier.days);
  uint32_t laterSeconds = later.seconds;
  if (laterSeconds < earlier.seconds) {
    difference.days = static_cast<uint16_t>(difference.days - 1);
    laterSeconds += kSecondsPerDay;
  }
  difference.seconds = laterSeconds - earlier.seconds;
  return difference;
}

DateStamp unixEpoch() { return DateStamp{dayNumber(1, 1, 1970), 0}; }

uint32_t dosTimeToUnix(uint32_t packed) {
  uint16_t date = static_cast<uint16_t>(packed >> 16);
  uint16_t time = static_cast<uint16_t>(packed);
  DateStamp stamp;
  // A zero day or month, as in a packed value of 0, is invalid as well and gives 0 below.
  stamp.days = dayNumber(date & 31, (date >> 5) & 15, static_cast<uint16_t>(1980 + (date >> 9)));
  // DOS dates run to 2107, the calendar to 2078: such a file is sent as
  // having no time rather than with a wrong one.
  if (stamp.days == kInvalidDay) return 0;
  // DOS stores seconds in steps of two, hence the doubling.
  stamp.seconds = timeToSeconds(static_cast<uint8_t>(time >> 11), (time >> 5) & 63,
                                static_cast<uint8_t>((time & 31) * 2));
  stamp = addToStamp(stamp, 0, -(kZoneHours * 3600));
  DateStamp since = stampDifference(stamp, unixEpoch());
  // 1 January 1980 is day 29219, so 3652 days after the epoch: 315532800 seconds. The latest date
  // still fits in 32 bits.
  return since.days * kSecondsPerDay + since.seconds;
}

uint32_t unixToDosTime(uint32_t seconds) {
  constexpr uint16_t kFirstDosYear = 1980, kLastYear = 2078;
  DateStamp stamp = addToStamp(unixEpoch(), static_cast<uint16_t>(seconds / kSecondsPerDay),
                               static_cast<int32_t>(seconds % kSecondsPerDay) + kZoneHours * 3600);
  uint16_t year = kFirstDosYear;
  if (stamp.days < dayNumber(1, 1, year)) return 0;
  uint32_t day = stamp.days - dayNumber(1, 1, year);
  for (; day >= (isLeapYear(year) ? 366u : 365u); ++year) {
    if (year == kLastYear) return 0;
    day -= isLeapYear(year) ? 366 : 365;
  }
  uint16_t month = 1;
  for (; day >= daysInMonth(month, year); ++month) day -= daysInMonth(month, year);
  const uint32_t date = static_cast<uint32_t>((year - kFirstDosYear) << 9 | month << 5 | (day + 1));
  const uint32_t time = stamp.seconds / 3600 << 11 | (stamp.seconds / 60 % 60) << 5 | (stamp.seconds % 60) / 2;
  return date << 16 | time;
}

std::string octalText(uint32_t value) {
  std::string text(12, '0');
  // Filled from the right, three bits a digit; 32 bits need at most eleven digits, so nothing is
  // cut off. 8 becomes 000000000010.
  for (int i = 11; i >= 0; --i, value >>= 3)
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (value & 7));
  return text;
}

}  // namespace transfer
