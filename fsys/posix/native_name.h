// Helpers of the posix backend: names on disk and conversions of times and attributes.
#pragma once
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "core/base.h"
#include "fsys/textconv.h"
#include "fsys/timerec.h"

// Seconds between 1601-01-01 and 1970-01-01, the two epochs.
constexpr int64 kEpochDifferenceSeconds = 11644473600LL;
constexpr int64 kTicksPerSecond = 10000000;  // file times count 100 ns units

// The name as the system takes it: the narrow name (or, when none is given, the wide one in
// UTF-8; also when the narrow one is empty), with every "\" turned into "/". False for a missing or over-long name.
inline bool NativeName(const char* name, const wchar* wideName, char* out) {
  if (name != nullptr && (name[0] != 0 || wideName == nullptr || wideName[0] == 0)) {
    if (strlen(name) >= kNameSize) return false;
    CopyText(out, name, kNameSize);
  } else if (wideName == nullptr || !WideToAnsi(wideName, out, kNameSize)) {
    return false;
  }
  if (out[0] == 0) return false;
  for (char* p = out; *p != 0; p++) {
    if (*p == '\\') *p = '/';
  }
  return true;
}

inline struct timespec FileTimeToTimespec(SystemTime64 fileTime) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(static_cast<int64>(fileTime / kTicksPerSecond) - kEpochDifferenceSeconds);
  ts.tv_nsec = static_cast<long>(fileTime % kTicksPerSecond) * 100;
  return ts;
}

inline SystemTime64 TimespecToFileTime(const struct timespec& ts) {
  int64 seconds = static_cast<int64>(ts.tv_sec) + kEpochDifferenceSeconds;
  if (seconds < 0) return 0;
  return static_cast<SystemTime64>(seconds) * kTicksPerSecond + static_cast<uint64>(ts.tv_nsec) / 100;
}

inline struct timespec OmitTimespec() {
  struct timespec ts;
  ts.tv_sec = 0;
  ts.tv_nsec = UTIME_OMIT;
  return ts;
}
