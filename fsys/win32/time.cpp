// Time primitives on Windows: the system's calendar and time-zone conversions.
#include "fsys/filetime.h"
#include "fsys/win32/wide_rule.h"

bool CalendarToFileTime(const TimeRecord& fields, uint64& fileTime) {
  // Each field must fit the 16-bit SYSTEMTIME member it is cast into. A larger value is refused
  // here rather than silently truncated. Values that fit but are out of calendar range are left
  // for SystemTimeToFileTime to reject.
  if (fields.Year > 0xFFFF || fields.Month > 0xFFFF || fields.Day > 0xFFFF || fields.Hour > 0xFFFF ||
      fields.Minute > 0xFFFF || fields.Second > 0xFFFF)
    return false;
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(fields.Year);
  st.wMonth = static_cast<WORD>(fields.Month);
  st.wDay = static_cast<WORD>(fields.Day);
  st.wHour = static_cast<WORD>(fields.Hour);
  st.wMinute = static_cast<WORD>(fields.Minute);
  st.wSecond = static_cast<WORD>(fields.Second);
  // Milliseconds are always zero, so the result falls on a whole second.
  st.wMilliseconds = 0;
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  // FromFiletime joins the two 32-bit halves into one 64-bit count of 100-nanosecond intervals.
  fileTime = FromFiletime(ft);
  return true;
}

bool FileTimeToCalendar(uint64 fileTime, TimeRecord& fields) {
  FILETIME ft = ToFiletime(fileTime);
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return false;
  fields.Year = st.wYear;
  fields.Month = st.wMonth;
  fields.Day = st.wDay;
  fields.Hour = st.wHour;
  fields.Minute = st.wMinute;
  fields.Second = st.wSecond;
  // Remainder and YearDay are zeroed, not derived. Only Weekday comes from the system, with 0
  // meaning Sunday.
  fields.Remainder = 0;
  fields.Weekday = st.wDayOfWeek;
  fields.YearDay = 0;
  return true;
}

bool UtcToLocalFileTime(uint64 utc, uint64& local) {
  FILETIME in = ToFiletime(utc), out;
  // FileTimeToLocalFileTime applies the current time-zone bias and daylight setting, not those in
  // effect at the given moment.
  if (!FileTimeToLocalFileTime(&in, &out)) return false;
  local = FromFiletime(out);
  return true;
}

bool LocalToUtcFileTime(uint64 local, uint64& utc) {
  FILETIME in = ToFiletime(local), out;
  if (!LocalFileTimeToFileTime(&in, &out)) return false;
  utc = FromFiletime(out);
  return true;
}
