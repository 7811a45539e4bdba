// Readable decoder results in test messages, and their comparison: gtest prints an
// UnpackResult as "Damaged/BadTable" instead of two bytes.
#pragma once
#include <ostream>

#include "unpack/unpack_result.h"

// Names follow UnpackStop's values in order; a value past the table prints "?" instead of reading
// beyond it.
inline const char* StopName(UnpackStop stop) {
  static const char* const kNames[] = {"Done", "TargetReached", "InputEnded", "Damaged",
                                       "NotDecoded", "Refused",       "OutputFailed"};
  return unsigned(stop) < sizeof(kNames) / sizeof(kNames[0]) ? kNames[unsigned(stop)] : "?";
}

inline const char* FaultName(DataFault fault) {
  static const char* const kNames[] = {
      "None",          "BadTable",          "DistanceBeyondData", "UndefinedFilter",
      "BadProgramSize", "BadGlobalDataSize", "FilterCheckFailed",  "FilterRanAway",
      "PpmWithoutModel", "PpmModelReleased", "PpmModelBroken",     "PpmCodeOutOfRange",
      "PpmNoShorterContext", "FilterLimit"};
  // The build fails when DataFault gains or loses a value without a matching name here.
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == unsigned(DataFault::Count),
                "a name per fault");
  return unsigned(fault) < unsigned(DataFault::Count) ? kNames[unsigned(fault)] : "?";
}

// gtest finds these PrintTo overloads through argument-dependent lookup and uses them in its
// failure messages.
inline void PrintTo(UnpackStop stop, std::ostream* os) { *os << StopName(stop); }
inline void PrintTo(DataFault fault, std::ostream* os) { *os << FaultName(fault); }
inline void PrintTo(const UnpackResult& r, std::ostream* os) {
  *os << StopName(r.stop) << "/" << FaultName(r.fault);
}
// Two results are equal when both stop and fault match; EXPECT_EQ on UnpackResult values depends
// on this.
inline bool operator==(const UnpackResult& a, const UnpackResult& b) {
  return a.stop == b.stop && a.fault == b.fault;
}
