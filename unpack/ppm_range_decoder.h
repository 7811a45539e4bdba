// PpmRangeDecoder: the carry-less range decoder of PPM blocks. It takes whole input bytes
// from a byte source (the Unpacker's readByte) and serves the model's coding steps. The
// source also offers peek4(v): its next four bytes, big-endian, when that many are at hand
// (else false), and skip(n) past n of them.
#pragma once
#include "core/base.h"
#include "core/zop_assert.h"

template <class Source>
struct PpmRangeDecoder {
  static constexpr uint32 kTop = 1u << 24;
  static constexpr uint32 kBottom = 1u << 15;

  Source source;
  uint32 low = 0;
  uint32 code = 0;
  uint32 range = 0;

  void init() {
    low = 0;
    code = 0;
    range = 0xFFFFFFFF;
    for (int i = 0; i < 4; i++) code = (code << 8) | source.readByte();
  }
  // The count of the next symbol in [0, total); a value >= total tells that the data
  // cannot come from an encoder (the caller then stops).
  uint32 getCount(uint32 total) {
    if (total == 0 || (range /= total) == 0) return 0xFFFFFFFF;
    return (code - low) / range;
  }
  void consume(uint32 cumLow, uint32 cumHigh) {
    low += range * cumLow;
    range *= cumHigh - cumLow;
  }
  // A binary context: true when its symbol (probability p of 2^14) is coded.
  bool decodeBit(uint32 p) {
    range >>= 14;
    // (code - low) / range < p, without the division: p * range stays below 2^32.
    if (code - low < p * range) {
      range *= p;
      return true;
    }
    low += range * p;
    range *= (1u << 14) - p;
    return false;
  }
  // Shifts in whole bytes until the range spans a change of the top byte and is at least
  // kBottom (else it is cut to the next multiple of kBottom). Each shift moves low and
  // low + range up by a byte, so the shifts the first rule asks for are the equal top bytes
  // of the two: they are taken at once, without a branch that depends on the data, when the
  // source can show its next four bytes.
  void normalize() {
    // A cut range is the distance from low to the next multiple of kBottom, which the top
    // byte change rules out to be 0; consume keeps it above 0 for every count below total.
    ZOP_ASSERT(range != 0);
    uint32 shift = uint32(__builtin_clz(low ^ (low + range))) & ~7u;
    uint32 next;
    if (source.peek4(next)) {
      code = (code << shift) | (next >> 1 >> (31 - shift));  // two steps: shift may be 0
      source.skip(shift >> 3);
      range <<= shift;
      low <<= shift;
      if (range >= kBottom) return;
    }
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBottom) return;
        range = (0 - low) & (kBottom - 1);
      }
      code = (code << 8) | source.readByte();
      range <<= 8;
      low <<= 8;
    }
  }
};
