// What the LZ compressor's parsers share: the slot tables, the bit prices taken from the code
// lengths in force, and the mirror of the decoder's distance state.
#pragma once
#include <stdint.h>
#include <string.h>
#include "codec/lz_alphabet.h"

constexpr uint32_t kLzMaxLength = 257;  // every kind of match can carry this length

struct Slots {
  uint32_t base[kDistanceSymbols];  // the distance slots, copied from the codec's
  uint8_t bits[kDistanceSymbols];
  uint8_t lengthSlot[256];  // coded length value 0..255 -> slot 0..27
  Slots() {
    const DistanceSlots& d = distanceSlots();
    memcpy(base, d.base, sizeof(base));
    memcpy(bits, d.bits, sizeof(bits));
    for (int s = 0; s < 28; s++)
      for (int v = kLengthBase[s]; v < kLengthBase[s] + (1 << kLengthBits[s]); v++)
        lengthSlot[v] = uint8_t(s);
  }
  // Slot of a distance (1..kWindowSize).
  static int DistanceSlot(uint32_t distance) {
    uint32_t v = distance - 1;
    if (v < 4) return int(v);
    if (v < 131072) {
      int top = 31 - __builtin_clz(v);  // v in [2^top, 2^(top+1))
      return 2 * top + ((v >> (top - 1)) & 1);
    }
    if (v < 1048576) return 34 + int((v - 131072) >> 16);
    return 48 + int((v - 1048576) >> 18);
  }
};
inline const Slots& SlotTables() {
  static const Slots slots;
  return slots;
}

inline uint32_t LengthCorrection(uint32_t distance) {
  return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}
// Shortest length a new match can code at this distance.
inline uint32_t MinNewLength(uint32_t distance) { return 3 + LengthCorrection(distance); }

struct CostModel {
  float main[kMainSymbols];
  float dist[kDistanceSymbols];
  float low[kLowDistanceSymbols];
  float repLen[kRepeatLengthSymbols];
  float literal;  // average cost of a literal byte
  uint32_t generation = 0;  // changes with every new set of prices
  void Defaults() {
    generation++;
    for (int i = 0; i < 256; i++) main[i] = 8.5f;
    for (uint32_t i = kSymbolEndOfBlock; i < kMainSymbols; i++) main[i] = 9.0f;
    for (uint32_t i = kSymbolRepeatDistance; i < kSymbolShortDistance; i++)
      main[i] = 6.0f + float(i - kSymbolRepeatDistance);
    for (uint32_t i = 0; i < kDistanceSymbols; i++) dist[i] = 5.5f;
    for (uint32_t i = 0; i < kLowDistanceSymbols; i++) low[i] = 4.0f;
    for (uint32_t i = 0; i < kRepeatLengthSymbols; i++) repLen[i] = 3.0f + float(i) * 0.25f;
    literal = 6.5f;
  }
  void From(const uint8_t* lengths, const uint32_t* mainFreq) {
    generation++;
    auto cost = [](uint8_t len) { return len ? float(len) : 15.0f; };
    for (uint32_t i = 0; i < kMainSymbols; i++) main[i] = cost(lengths[i]);
    for (uint32_t i = 0; i < kDistanceSymbols; i++) dist[i] = cost(lengths[kDistanceLengthsAt + i]);
    for (uint32_t i = 0; i < kLowDistanceSymbols; i++)
      low[i] = cost(lengths[kLowDistanceLengthsAt + i]);
    for (uint32_t i = 0; i < kRepeatLengthSymbols; i++)
      repLen[i] = cost(lengths[kRepeatLengthLengthsAt + i]);
    double sum = 0, n = 0;
    for (int i = 0; i < 256; i++) {
      sum += double(mainFreq[i]) * main[i];
      n += mainFreq[i];
    }
    literal = n > 0 ? float(sum / n) : 8.0f;
    if (literal < 1.0f) literal = 1.0f;
  }
};

// Decoder state mirrored by the compressor.
struct CoderState {
  uint32_t rep[4];
  uint32_t lastLen;
  uint32_t lastDist;
  void Reset() {
    memset(rep, 0, sizeof(rep));
    lastLen = lastDist = 0;
  }
  // Recent distance k, when a parse should try it: set, within reach, and not the same
  // distance as a lower k (that one costs less). 0 otherwise.
  uint32_t UsableRep(int k, uint32_t maxBack) const {
    uint32_t d = rep[k];
    if (d == 0 || d > maxBack) return 0;
    for (int j = 0; j < k; j++)
      if (rep[j] == d) return 0;
    return d;
  }
  void Push(uint32_t d) {
    rep[3] = rep[2];
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = d;
  }
  // Applies a match token the way the decoder does; returns the kind:
  // 0 symbol 258, 1..4 repeat distance 0..3, 5 short distance, 6 new match.
  int Apply(uint32_t len, uint32_t dist) {
    if (lastLen != 0 && len == lastLen && dist == lastDist) return 0;
    for (int k = 0; k < 4; k++)
      if (rep[k] == dist) {
        for (int i = k; i > 0; i--) rep[i] = rep[i - 1];
        rep[0] = dist;
        lastLen = len;
        lastDist = dist;
        return 1 + k;
      }
    Push(dist);
    lastLen = len;
    lastDist = dist;
    return len == 2 ? 5 : 6;
  }
};

// Bit prices of the match symbols under a cost model, as the decoder will read them.
// The distance part of a new match: slot, extra bits and the low-distance symbol.
inline float DistancePrice(const CostModel& cost, uint32_t dist) {
  int ds = Slots::DistanceSlot(dist);
  int b = SlotTables().bits[ds];
  if (ds > 9) return cost.dist[ds] + float(b - 4) + cost.low[(dist - 1) & 15];
  return cost.dist[ds] + float(b);
}
inline float NewMatchPrice(const CostModel& cost, uint32_t len, uint32_t dist) {
  int ls = SlotTables().lengthSlot[len - 3 - LengthCorrection(dist)];
  return cost.main[kSymbolMatch + ls] + kLengthBits[ls] + DistancePrice(cost, dist);
}
// A match at recent distance k of state st (symbol 258 when it repeats the last match).
inline float RepPrice(const CostModel& cost, const CoderState& st, int k, uint32_t len) {
  if (k == 0 && len == st.lastLen && st.lastLen != 0) return cost.main[kSymbolRepeatLast];
  uint32_t v = len - 2;
  int ls = SlotTables().lengthSlot[v];
  return cost.main[kSymbolRepeatDistance + k] + cost.repLen[ls] + kLengthBits[ls];
}
// A match of length 2 at a short distance (1..256).
inline float ShortPrice(const CostModel& cost, uint32_t dist) {
  int k = 0;
  while (k < 7 && dist > uint32_t(kShortDistanceBase[k + 1])) k++;
  return cost.main[kSymbolShortDistance + k] + kShortDistanceBits[k];
}
