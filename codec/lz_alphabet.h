// The LZ code of the version 2.9 method as both directions see it: the window, the four
// code tables and their sizes, the main alphabet's symbol ranges, and the length,
// short-distance and distance slots.
#pragma once
#include "core/base.h"

constexpr uint32 kWindowSize = 0x400000;

constexpr uint32 kMainSymbols = 299;
constexpr uint32 kDistanceSymbols = 60;
constexpr uint32 kLowDistanceSymbols = 17;
constexpr uint32 kRepeatLengthSymbols = 28;
constexpr uint32 kPreCodeSymbols = 20;
// The code lengths of one table set, in this order: main, distance, low distance, repeat
// length.
constexpr uint32 kTableLengths =
    kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kRepeatLengthSymbols;  // 404
constexpr uint32 kDistanceLengthsAt = kMainSymbols;
constexpr uint32 kLowDistanceLengthsAt = kDistanceLengthsAt + kDistanceSymbols;
constexpr uint32 kRepeatLengthLengthsAt = kLowDistanceLengthsAt + kLowDistanceSymbols;
struct LzTablePart {
  uint32 at;  // first code length of the table in a table set
  uint32 symbols;
};
constexpr LzTablePart kLzTableParts[4] = {{0, kMainSymbols},
                                          {kDistanceLengthsAt, kDistanceSymbols},
                                          {kLowDistanceLengthsAt, kLowDistanceSymbols},
                                          {kRepeatLengthLengthsAt, kRepeatLengthSymbols}};

// The main alphabet: literals 0-255, then these.
constexpr uint32 kSymbolEndOfBlock = 256;
constexpr uint32 kSymbolFilter = 257;
constexpr uint32 kSymbolRepeatLast = 258;      // the last match again
constexpr uint32 kSymbolRepeatDistance = 259;  // 259-262: one of the four recent distances
constexpr uint32 kSymbolShortDistance = 263;   // 263-270: length 2 at a short distance
constexpr uint32 kSymbolMatch = 271;           // 271-298: a new match, by length slot

// Length slots (a new match adds 3, a repeated distance 2), short-distance slots (add 1).
extern const uint8 kLengthBase[28];
extern const uint8 kLengthBits[28];
extern const uint8 kShortDistanceBase[8];
extern const uint8 kShortDistanceBits[8];
// Distance slots: slot d covers base[d] + 1 to base[d] + 2^bits[d] (built once per process).
struct DistanceSlots {
  uint32 base[kDistanceSymbols];
  uint8 bits[kDistanceSymbols];
};
const DistanceSlots& distanceSlots();
