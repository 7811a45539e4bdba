// File times: MS-DOS values, calendar primitives, local/UTC round trips with sub-second
// remainders, day of the year, and the comparisons.
#include "fsys/filetime.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// File times count 100 ns units, so one second is 10^7 ticks.
constexpr uint64 kTicksPerSecond = 10000000;
// File time 0 is 1601-01-01; this is the tick count from there to the Unix epoch, as the
// CalendarPrimitives test checks.
constexpr uint64 kUnixEpoch = 116444736000000000ULL;  // 1970-01-01 00:00 UTC

// Sets only the calendar fields and Remainder; Weekday and YearDay stay zero.
TimeRecord Record(uint32 year, uint32 month, uint32 day, uint32 hour, uint32 minute,
                  uint32 second, uint32 remainder = 0) {
  TimeRecord r = {};
  r.Year = year;
  r.Month = month;
  r.Day = day;
  r.Hour = hour;
  r.Minute = minute;
  r.Second = second;
  r.Remainder = remainder;
  return r;
}

::testing::AssertionResult Fields(const TimeRecord& r, uint32 year, uint32 month, uint32 day,
                                  uint32 hour, uint32 minute, uint32 second) {
  // Compares only the six calendar fields. On a mismatch, the failure message prints the actual
  // date and time.
  if (r.Year == year && r.Month == month && r.Day == day && r.Hour == hour &&
      r.Minute == minute && r.Second == second)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.Year << "-" << r.Month << "-" << r.Day << " " << r.Hour
                                       << ":" << r.Minute << ":" << r.Second;
}

TEST(DosTime, KnownValuesBothWays) {
  // DOS value 0 maps to year 1980 with month and day zero, so the fields name no real day.
  TimeRecord zero = FromDosTime(0);
  EXPECT_TRUE(Fields(zero, 1980, 0, 0, 0, 0, 0));
  EXPECT_EQ(zero.Remainder, 0u);

  // Worked value: 2001−1980=21 at bit 25, month 2 at bit 21 and day 3 at bit 16 give 0x2A430000.
  // Hour 4 at bit 11, minute 5 at bit 5 and 6/2=3 for the seconds give 0x20A3.
  EXPECT_EQ(ToDosTime(Record(2001, 2, 3, 4, 5, 6)), 0x2A4320A3u);
  EXPECT_TRUE(Fields(FromDosTime(0x2A4320A3u), 2001, 2, 3, 4, 5, 6));

  // Odd seconds lose their last bit; the largest fields survive the round trip.
  EXPECT_TRUE(Fields(FromDosTime(ToDosTime(Record(2020, 12, 31, 23, 59, 59))), 2020, 12, 31, 23,
                     59, 58));
  // 2107 is 127 years after 1980, the most a 7-bit year field holds.
  EXPECT_TRUE(Fields(FromDosTime(ToDosTime(Record(2107, 1, 1, 0, 0, 0))), 2107, 1, 1, 0, 0, 0));
}

TEST(FileTime, LeapYears) {
  struct Case {
    uint32 year;
    bool leap;
  } cases[] = {{1900, false}, {2000, true}, {2001, false}, {2004, true}, {2100, false}, {2400, true}};
  // A year divisible by 4 is a leap year, except century years not divisible by 400.
  for (const Case& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
}

TEST(FileTime, CalendarPrimitives) {
  uint64 ft = 0;
  ASSERT_TRUE(CalendarToFileTime(Record(1970, 1, 1, 0, 0, 0), ft));
  EXPECT_EQ(ft, kUnixEpoch);
  ASSERT_TRUE(CalendarToFileTime(Record(1601, 1, 1, 0, 0, 0), ft));
  EXPECT_EQ(ft, 0u);

  TimeRecord f = {};
  // The extra 1234567 ticks are under a second and do not round up into the seconds field.
  ASSERT_TRUE(FileTimeToCalendar(kUnixEpoch + 86399 * kTicksPerSecond + 1234567, f));
  EXPECT_TRUE(Fields(f, 1970, 1, 1, 23, 59, 59));
  // Weekday counts from Sunday as 0, so Thursday is 4 and Monday is 1.
  EXPECT_EQ(f.Weekday, 4u);  // a Thursday
  ASSERT_TRUE(FileTimeToCalendar(0, f));
  EXPECT_TRUE(Fields(f, 1601, 1, 1, 0, 0, 0));
  EXPECT_EQ(f.Weekday, 1u);  // a Monday

  // Fields that name no moment are refused.
  std::vector<TimeRecord> bad = {Record(2001, 13, 1, 0, 0, 0), Record(2001, 4, 31, 0, 0, 0),
                                 Record(2001, 1, 1, 24, 0, 0), Record(2001, 1, 0, 0, 0, 0),
                                 Record(0, 1, 1, 0, 0, 0)};
#ifndef _WIN32
  // 29 February of a common year: the wine build of the system call lets it through.
  bad.push_back(Record(2001, 2, 29, 0, 0, 0));
  // 1900 is a century year not divisible by 400, so it has no 29 February.
  bad.push_back(Record(1900, 2, 29, 0, 0, 0));
#endif
  // Every record in the list must fail to convert.
  for (const TimeRecord& r : bad)
    EXPECT_FALSE(CalendarToFileTime(r, ft)) << r.Year << "-" << r.Month << "-" << r.Day << " " << r.Hour;
  // The leap day of a real leap year is accepted.
  EXPECT_TRUE(CalendarToFileTime(Record(2000, 2, 29, 0, 0, 0), ft));
}

TEST(FileTime, LocalAndUtcRoundTrip) {
  // Noon UTC on various days: far from any clock change.
  uint64 days[] = {11323, 11400, 12000, 12784, 18000, 20000};
  for (uint64 day : days) {
    // Days since 1970, plus noon, plus 4321 ticks, so the sub-second part must survive both
    // conversions.
    uint64 utc = kUnixEpoch + (day * 86400 + 12 * 3600) * kTicksPerSecond + 4321;
    uint64 local = 0, back = 0;
    ASSERT_TRUE(UtcToLocalFileTime(utc, local));
    ASSERT_TRUE(LocalToUtcFileTime(local, back));
    EXPECT_EQ(back, utc) << day;
    // The unsigned difference, taken as signed, is the local offset; it is negative west of UTC.
    int64 offset = static_cast<int64>(local - utc);
    // Every real zone offset lies within 15 hours either way.
    EXPECT_LE(offset < 0 ? -offset : offset, static_cast<int64>(15 * 3600 * kTicksPerSecond));
  }
}

TEST(FileTime, RecordRoundTripKeepsTheRemainder) {
  // 9999999 is the largest remainder below one second.
  TimeRecord records[] = {Record(2001, 2, 3, 4, 5, 6, 1234567), Record(2004, 12, 31, 12, 0, 0, 9999999),
                          Record(1999, 7, 15, 18, 30, 45, 1)};
  for (const TimeRecord& r : records) {
    SystemTime64 system = ToSystemTime(r);
    ASSERT_NE(system, 0u);
    TimeRecord back = ToTimeRecord(system);
    // SameTime also compares remainders, as the Comparisons test shows.
    EXPECT_TRUE(SameTime(back, r)) << r.Year << " " << back.Remainder;
    EXPECT_EQ(back.Remainder, r.Remainder);
    // Converting back gives the same system value, so the round trip is exact in both directions.
    EXPECT_EQ(ToSystemTime(back), system);
  }
  // A remainder moves the time by exactly that many 100 ns units.
  EXPECT_EQ(ToSystemTime(Record(2001, 2, 3, 4, 5, 6, 1234567)) - ToSystemTime(Record(2001, 2, 3, 4, 5, 6)),
            1234567u);
}

TEST(FileTime, DayOfYearAndWeekday) {
  struct Case {
    TimeRecord local;
    uint32 yearDay, weekday;
  } cases[] = {
      {Record(2004, 12, 31, 12, 0, 0), 365, 5},  // leap year, a Friday
      {Record(2001, 12, 31, 12, 0, 0), 364, 1},
      {Record(2000, 3, 1, 12, 0, 0), 60, 3},
      {Record(2001, 3, 1, 12, 0, 0), 59, 4},
      {Record(2001, 1, 1, 12, 0, 0), 0, 1},
  };
  for (const Case& c : cases) {
    // Converting to a system value and back fills in YearDay and Weekday, which Record leaves at
    // zero.
    TimeRecord r = ToTimeRecord(ToSystemTime(c.local));
    EXPECT_TRUE(Fields(r, c.local.Year, c.local.Month, c.local.Day, 12, 0, 0));
    // YearDay counts from 0. So 2004-12-31 is 365 in a leap year and 2001-12-31 is 364. March 1 is
    // 60 after 31+29 days in 2000, and 59 in 2001.
    EXPECT_EQ(r.YearDay, c.yearDay) << c.local.Year << "-" << c.local.Month;
    EXPECT_EQ(r.Weekday, c.weekday) << c.local.Year << "-" << c.local.Month;
  }
}

TEST(FileTime, AbsentTimes) {
  TimeRecord absent = {};
  // A record with every field zero stands for no time and maps to 0 in both forms.
  EXPECT_EQ(ToUtc64(absent), 0u);
  EXPECT_EQ(ToSystemTime(absent), 0u);
  EXPECT_NE(ToUtc64(Record(2001, 2, 3, 4, 5, 6)), 0u);
}

TEST(FileTime, Comparisons) {
  TimeRecord a = Record(2001, 2, 3, 4, 5, 6, 100);
  TimeRecord laterFraction = Record(2001, 2, 3, 4, 5, 6, 101);
  TimeRecord nextYear = Record(2002, 1, 1, 0, 0, 0);
  TimeRecord absent = {};

  // IsNewer is strict, so a time is not newer than itself; IsNotOlder is its non-strict form.
  EXPECT_TRUE(SameTime(a, a));
  EXPECT_FALSE(IsNewer(a, a));
  EXPECT_TRUE(IsNotOlder(a, a));

  EXPECT_FALSE(SameTime(a, laterFraction));
  // Remainders that differ by a single tick are enough to order two records.
  EXPECT_TRUE(IsNewer(laterFraction, a));
  EXPECT_FALSE(IsNewer(a, laterFraction));
  EXPECT_FALSE(IsNotOlder(a, laterFraction));

  EXPECT_TRUE(IsNewer(nextYear, a));
  // An absent time counts as older than any real time.
  EXPECT_TRUE(IsNewer(a, absent));
  EXPECT_FALSE(IsNewer(absent, a));

  // Weekday and day of the year take no part.
  TimeRecord b = a;
  b.Weekday = 6;
  b.YearDay = 200;
  // Only the date, the time and the remainder are compared.
  EXPECT_TRUE(SameTime(a, b));
}

}  // namespace
