// TimeRecord: a broken-down local time as archive headers and folder searches give it.
#pragma once
#include "core/base.h"

struct TimeRecord {
  uint32 Year;       // 0 = the time is absent
  uint32 Month;      // 1..12
  uint32 Day;        // 1..31
  uint32 Hour;
  uint32 Minute;
  uint32 Second;
  uint32 Remainder;  // units of 100 ns beyond the whole second (24 bits in archives)
  uint32 Weekday;    // 0 = Sunday
  uint32 YearDay;    // day of the year, counted from 0
  bool IsSet() const { return Year != 0; }
};

// A system file time: 100 ns units since 1601-01-01 UTC (the Windows FILETIME value).
typedef uint64 SystemTime64;
