/*
 * Checks the conversions between calendar dates, day numbers counted from 1 January 1900, seconds
 * within a day, DOS date and time words, Unix seconds and octal text. The tests are tables or
 * short sums that share no state, though the stamp test takes an expected day from dayNumber and
 * so leans on the first test.
 */
#include "transfer/file_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using transfer::DateStamp;

TEST(FileTimeTest, DayNumbersAcrossTheCalendar) {
  struct Case {
    uint16_t day, month, year, expected;
  };
  // 1 January 1970 is 70 * 365 + 17 leap days = 25567, as 1900 has no 29 February. The last valid
  // day is 65378, which leaves 65535 free to mean no date.
  for (const Case& c :
       {Case{1, 1, 1900, 0}, Case{28, 2, 1900, 58}, Case{1, 3, 1900, 59}, Case{1, 1, 1970, 25567},
        Case{29, 2, 2000, 36583}, Case{1, 3, 2000, 36584}, Case{31, 12, 2078, 65378},
        // Outside the calendar or no such day.
        Case{29, 2, 1900, 65535}, Case{1, 1, 2079, 65535}, Case{31, 12, 1899, 65535}, Case{0, 1, 1990, 65535},
        Case{31, 4, 1990, 65535}, Case{1, 13, 1990, 65535}}) {
    EXPECT_EQ(transfer::dayNumber(c.day, c.month, c.year), c.expected)
        << c.day << "." << c.month << "." << c.year;
  }
}

TEST(FileTimeTest, LeapYears) {
  EXPECT_TRUE(transfer::isLeapYear(1996));
  EXPECT_TRUE(transfer::isLeapYear(2000));
  EXPECT_FALSE(transfer::isLeapYear(1900));
  EXPECT_FALSE(transfer::isLeapYear(1999));
  EXPECT_FALSE(transfer::isLeapYear(4000));
  EXPECT_EQ(transfer::daysInMonth(2, 1996), 29);
  EXPECT_EQ(transfer::daysInMonth(2, 1900), 28);
  EXPECT_EQ(transfer::daysInMonth(0, 1996), 0);
}

TEST(FileTimeTest, TimeOfDayTakesHoursModulo24) {
  EXPECT_EQ(transfer::timeToSeconds(25, 0, 0), 3600u);
  EXPECT_EQ(transfer::timeToSeconds(23, 59, 59), 86399u);
}

TEST(FileTimeTest, StampArithmetic) {
  DateStamp epoch = transfer::unixEpoch();
  DateStamp tenPast{epoch.days, 10};
  // Ten seconds less twenty borrows a day: 86400 - 10 = 86390 on 31 December 1969.
  DateStamp before = transfer::addToStamp(tenPast, 0, -20);
  EXPECT_EQ(before.days, transfer::dayNumber(31, 12, 1969));
  EXPECT_EQ(before.seconds, 86390u);

  DateStamp later = transfer::addToStamp(epoch, 2, 86400 + 5);
  EXPECT_EQ(later.days, epoch.days + 3);
  EXPECT_EQ(later.seconds, 5u);
  DateStamp back = transfer::addToStamp(later, 0, -(3 * 86400 + 5));
  EXPECT_EQ(back.days, epoch.days);
  EXPECT_EQ(back.seconds, 0u);

  // Two days less 79900 seconds is one day and 86400 - 79900 = 6500 seconds. The swapped pair must
  // give the same, since the difference has no sign.
  DateStamp a{100, 80000}, b{102, 100};
  for (auto [first, second] : {std::pair{a, b}, std::pair{b, a}}) {
    DateStamp d = transfer::stampDifference(first, second);
    EXPECT_EQ(d.days, 1);
    EXPECT_EQ(d.seconds, 6500u);
  }
}

TEST(FileTimeTest, DosTimesToUnixSeconds) {
  struct Case {
    uint16_t date, time;
    uint32_t expected;
  };
  for (const Case& c : {
           Case{0x0021, 0, 315532800},  // 1 January 1980
           // 7 March 1995 17:30:04: the 2-second field holds 2.
           Case{static_cast<uint16_t>(15 << 9 | 3 << 5 | 7), static_cast<uint16_t>(17 << 11 | 30 << 5 | 2),
                794597404},
           Case{static_cast<uint16_t>(98 << 9 | 12 << 5 | 31), static_cast<uint16_t>(23 << 11 | 59 << 5 | 29),
                3439756798},
           // After the calendar's end: no time.
           Case{static_cast<uint16_t>(100 << 9 | 1 << 5 | 1), 0, 0},
       }) {
    // The date goes in the upper 16 bits and the time in the lower. Year 98 counts from 1980, so
    // 31 December 2078 gives a value above the signed 32-bit range.
    EXPECT_EQ(transfer::dosTimeToUnix(uint32_t{c.date} << 16 | c.time), c.expected) << std::hex << c.date;
  }
}

TEST(FileTimeTest, OctalTextHasTwelveDigits) {
  EXPECT_EQ(transfer::octalText(0), "000000000000");
  EXPECT_EQ(transfer::octalText(8), "000000000010");
  EXPECT_EQ(transfer::octalText(315532800), "002263523000");
  EXPECT_EQ(transfer::octalText(0xFFFFFFFF), "037777777777");
}

}  // namespace
