// A calendar time in UTC as a time_t, for tests that set and compare file times (host only:
// timegm is a POSIX call).
#pragma once
#include <time.h>

namespace testdata {

inline time_t Utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

}  // namespace testdata
