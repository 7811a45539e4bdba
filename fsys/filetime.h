// Conversions between system file times, MS-DOS date/time values and TimeRecord,
// and the comparisons of TimeRecords.
#pragma once
#include "fsys/timerec.h"

TimeRecord ToTimeRecord(SystemTime64 systemTime);   // UTC file time -> local broken-down
SystemTime64 ToSystemTime(const TimeRecord& record);  // local broken-down -> UTC file time
uint64 ToUtc64(const TimeRecord& record);           // 0 for an absent record
uint32 ToDosTime(const TimeRecord& record);
TimeRecord FromDosTime(uint32 value);
bool SameTime(const TimeRecord& a, const TimeRecord& b);
bool IsNewer(const TimeRecord& a, const TimeRecord& b);
bool IsNotOlder(const TimeRecord& a, const TimeRecord& b);
bool IsLeapYear(uint32 year);

// Backend primitives behind the conversions above (calendar fields <-> file times, and
// UTC <-> local). Calendar fields use TimeRecord with Remainder ignored.
bool CalendarToFileTime(const TimeRecord& fields, uint64& fileTime);
bool FileTimeToCalendar(uint64 fileTime, TimeRecord& fields);
bool UtcToLocalFileTime(uint64 utc, uint64& local);
bool LocalToUtcFileTime(uint64 local, uint64& utc);
