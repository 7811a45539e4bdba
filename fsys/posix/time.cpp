// Time primitives on posix: calendar fields <-> file times (100 ns units since 1601 UTC) by
// plain calendar arithmetic, and UTC <-> local through the C library's time zone rules.
#include <time.h>

#include "fsys/filetime.h"
#include "fsys/posix/native_name.h"

namespace {

constexpr int64 kTicksPerDay = 86400LL * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64 kEpochDifferenceDays = 134774;
// Latest year a file time can reach in the calendar (as on Windows).
constexpr uint32 kLastYear = 30827;

bool IsLeap(int64 year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

uint32 DaysInMonth(uint32 year, uint32 month) {
  static const uint8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
}

// Days since 1970-01-01 of a proleptic Gregorian date (negative before).
int64 DaysFromCivil(int64 year, uint32 month, uint32 day) {
  year -= month <= 2;
  int64 era = (year >= 0 ? year : year - 399) / 400;
  int64 yearOfEra = year - era * 400;
  int64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64 days, int64& year, uint32& month, uint32& day) {
  days += 719468;
  int64 era = (days >= 0 ? days : days - 146096) / 146097;
  int64 dayOfEra = days - era * 146097;
  int64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64 mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<uint32>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<uint32>(mp < 10 ? mp + 3 : mp - 9);
  year = yearOfEra + era * 400 + (month <= 2);
}

}  // namespace

// Fails on fields that name no real moment (month 13, 30 February, hour 24, ...), as the
// Windows conversion does.
bool CalendarToFileTime(const TimeRecord& f, uint64& fileTime) {
  if (f.Year < 1601 || f.Year > kLastYear || f.Month < 1 || f.Month > 12 || f.Day < 1 ||
      f.Day > DaysInMonth(f.Year, f.Month) || f.Hour > 23 || f.Minute > 59 || f.Second > 59)
    return false;
  int64 days = DaysFromCivil(f.Year, f.Month, f.Day) + kEpochDifferenceDays;
  fileTime = static_cast<uint64>(days) * kTicksPerDay +
             (static_cast<uint64>(f.Hour) * 3600 + f.Minute * 60 + f.Second) * kTicksPerSecond;
  return true;
}

bool FileTimeToCalendar(uint64 fileTime, TimeRecord& f) {
  if (fileTime >= 0x8000000000000000ULL) return false;
  int64 days = static_cast<int64>(fileTime / kTicksPerDay);
  uint64 secondsOfDay = (fileTime % kTicksPerDay) / kTicksPerSecond;
  int64 year;
  CivilFromDays(days - kEpochDifferenceDays, year, f.Month, f.Day);
  if (year > kLastYear) return false;
  f.Year = static_cast<uint32>(year);
  f.Hour = static_cast<uint32>(secondsOfDay / 3600);
  f.Minute = static_cast<uint32>(secondsOfDay / 60 % 60);
  f.Second = static_cast<uint32>(secondsOfDay % 60);
  f.Remainder = 0;
  f.Weekday = static_cast<uint32>((days + 1) % 7);  // 1601-01-01 was a Monday
  f.YearDay = static_cast<uint32>(days - (DaysFromCivil(year, 1, 1) + kEpochDifferenceDays));
  return true;
}

// The offset in force at that moment (daylight saving time included).
bool UtcToLocalFileTime(uint64 utc, uint64& local) {
  time_t seconds = static_cast<time_t>(static_cast<int64>(utc / kTicksPerSecond) - kEpochDifferenceSeconds);
  struct tm fields;
  if (localtime_r(&seconds, &fields) == nullptr) return false;
  int64 shifted = static_cast<int64>(utc) + static_cast<int64>(fields.tm_gmtoff) * kTicksPerSecond;
  if (shifted < 0) return false;
  local = static_cast<uint64>(shifted);
  return true;
}

// mktime decides whether daylight saving time applies; in the hour that a clock change
// repeats, it picks one of the two moments.
bool LocalToUtcFileTime(uint64 local, uint64& utc) {
  TimeRecord f;
  if (!FileTimeToCalendar(local, f)) return false;
  struct tm fields = {};
  fields.tm_year = static_cast<int>(f.Year) - 1900;
  fields.tm_mon = static_cast<int>(f.Month) - 1;
  fields.tm_mday = static_cast<int>(f.Day);
  fields.tm_hour = static_cast<int>(f.Hour);
  fields.tm_min = static_cast<int>(f.Minute);
  fields.tm_sec = static_cast<int>(f.Second);
  fields.tm_isdst = -1;
  fields.tm_wday = -1;  // mktime fills it in; still -1 means failure (-1 is a valid time)
  time_t seconds = mktime(&fields);
  if (seconds == static_cast<time_t>(-1) && fields.tm_wday == -1) return false;
  int64 ticks = (static_cast<int64>(seconds) + kEpochDifferenceSeconds) * kTicksPerSecond +
                static_cast<int64>(local % kTicksPerSecond);
  if (ticks < 0) return false;
  utc = static_cast<uint64>(ticks);
  return true;
}
