// Conversions between system file times, MS-DOS date/time values and TimeRecord, and the
// comparisons of TimeRecords. The calendar and time-zone work is the backend's.
#include "fsys/filetime.h"

namespace {

// Days before each month in a year that is not a leap year.
const uint16 kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

bool IsLeapYear(uint32 year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

TimeRecord ToTimeRecord(SystemTime64 systemTime) {
  TimeRecord record = {};
  uint64 local;
  TimeRecord fields = {};
  if (!UtcToLocalFileTime(systemTime, local) || !FileTimeToCalendar(local, fields)) return record;
  if (fields.Month < 1 || fields.Month > 12) return record;
  record.Year = fields.Year;
  record.Month = fields.Month;
  record.Day = fields.Day;
  record.Hour = fields.Hour;
  record.Minute = fields.Minute;
  record.Second = fields.Second;
  record.Weekday = fields.Weekday;
  record.YearDay = fields.Day - 1 + kDaysBeforeMonth[fields.Month - 1];
  if (fields.Month > 2 && IsLeapYear(fields.Year)) record.YearDay++;
  // What the whole seconds do not hold: milliseconds and the finer part, in 100 ns units.
  uint64 wholeSeconds;
  if (CalendarToFileTime(fields, wholeSeconds))
    record.Remainder = static_cast<uint32>(local) - static_cast<uint32>(wholeSeconds);
  return record;
}

SystemTime64 ToSystemTime(const TimeRecord& record) {
  uint64 local;
  if (!CalendarToFileTime(record, local)) return 0;
  local += record.Remainder;
  uint64 utc;
  if (!LocalToUtcFileTime(local, utc)) return 0;
  return utc;
}

uint64 ToUtc64(const TimeRecord& record) {
  return record.IsSet() ? ToSystemTime(record) : 0;
}

// The MS-DOS date and time: seconds/2 in bits 0-4, minute 5-10, hour 11-15, day 16-20,
// month 21-24, years since 1980 from bit 25.
uint32 ToDosTime(const TimeRecord& record) {
  return record.Second / 2 | record.Minute << 5 | record.Hour << 11 | record.Day << 16 |
         record.Month << 21 | (record.Year - 1980) << 25;
}

TimeRecord FromDosTime(uint32 value) {
  TimeRecord record = {};
  record.Second = (value & 0x1F) * 2;
  record.Minute = (value >> 5) & 0x3F;
  record.Hour = (value >> 11) & 0x1F;
  record.Day = (value >> 16) & 0x1F;
  record.Month = (value >> 21) & 0x0F;
  record.Year = (value >> 25) + 1980;
  return record;
}

bool SameTime(const TimeRecord& a, const TimeRecord& b) {
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
         a.Minute == b.Minute && a.Second == b.Second && a.Remainder == b.Remainder;
}

// The 64-bit times compared as signed numbers (high halves signed, low halves unsigned).
bool IsNewer(const TimeRecord& a, const TimeRecord& b) {
  return static_cast<int64>(ToUtc64(a)) > static_cast<int64>(ToUtc64(b));
}

bool IsNotOlder(const TimeRecord& a, const TimeRecord& b) {
  return IsNewer(a, b) || SameTime(a, b);
}
