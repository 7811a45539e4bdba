// Match finding over the LZ window for the greedy and lazy levels: hash chains of 4-byte
// prefixes over one window of positions, with the latest position of each 3-byte hash and
// of each 2-byte pair beside them. Positions are absolute stream positions (uint32, wrapping); a table entry that
// points a window or more back is out of reach.
#pragma once
#include <stdint.h>
#include <string.h>
#include <vector>

#include "codec/lz_alphabet.h"
#include "encode/lz_model.h"

constexpr int kLzHashBits = 20;
constexpr int kLzHash3Bits = 16;

inline uint32_t LzHash4(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kLzHashBits);
}
inline uint32_t LzHash3(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  return (v * 2654435761u) >> (32 - kLzHash3Bits);
}
inline uint32_t LzKey2(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

// One match a position can take: the longest one at this distance (a match finder lists a
// position's matches each longer than the ones before it).
struct LzMatch {
  uint32_t len;
  uint32_t dist;
};

class LzMatchFinder {
 public:
  // Empties the tables (made on the first call); positions below the next one inserted then
  // hold nothing.
  void Reset();
  // Enters the position pos whose bytes start at p (at least 4 readable bytes).
  void Insert(const uint8_t* p, uint32_t pos) {
    uint32_t h = LzHash4(p);
    chain[pos & (kWindowSize - 1)] = head[h];
    head[h] = pos;
    head3[LzHash3(p)] = pos;
    head2[LzKey2(p)] = pos;
  }
  // The matches at cur (stream position pos) that the hash-chain parsers weigh, handed to
  // visit(len, dist) as the walk finds them, in order:
  // along the 4-byte chain (at most depth entries) each match longer than the ones before
  // and long enough for its distance, up to one of nice bytes; then, where the chain gave
  // none of 4 bytes, the latest position with the same 3 bytes within 0x2000. avail bytes
  // (at least 2) may be compared; distances reach maxBack at most.
  template <class Visit>
  void Walk(const uint8_t* cur, uint32_t pos, uint32_t avail, uint32_t maxBack, int depth,
            uint32_t nice, Visit&& visit) const;
  // The 2-byte match at a distance up to 256, where the latest position with the same two
  // bytes gives one (2 readable bytes at cur).
  bool Short(const uint8_t* cur, uint32_t pos, uint32_t maxBack, LzMatch& match) const {
    uint32_t d = pos - head2[LzKey2(cur)];
    if (d == 0 || d > maxBack || d > 256 || cur[-int64_t(d)] != cur[0] || cur[1 - int64_t(d)] != cur[1])
      return false;
    match = LzMatch{2, d};
    return true;
  }
  std::vector<uint32_t> head, chain, head3, head2;
};

// Bytes that a and b have in common from the start, at most limit.
inline uint32_t LzMatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    memcpy(&x, a + n, 8);
    memcpy(&y, b + n, 8);
    uint64_t d = x ^ y;
    if (d != 0) return n + uint32_t(__builtin_ctzll(d) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

// The walk: the lazy parser's hot path, so inline.
template <class Visit>
inline void LzMatchFinder::Walk(const uint8_t* cur, uint32_t pos, uint32_t avail,
                                uint32_t maxBack, int depth, uint32_t nice, Visit&& visit) const {
  uint32_t d;
  uint32_t bestLen = 0;
  if (avail >= 4) {
    uint32_t cand = head[LzHash4(cur)];
    uint32_t prevDist = 0;
    for (; depth > 0; depth--) {
      d = pos - cand;
      if (d == 0 || d > maxBack || d <= prevDist || bestLen >= avail) break;
      prevDist = d;
      const uint8_t* m = cur - d;
      if (m[bestLen] == cur[bestLen] || bestLen == 0) {
        uint32_t len = LzMatchLength(cur, m, avail);
        if (len > bestLen && len >= MinNewLength(d)) {
          visit(len, d);
          bestLen = len;
          if (len >= nice) break;
        }
      }
      cand = chain[cand & (kWindowSize - 1)];
    }
  }
  if (bestLen < 4 && avail >= 3) {
    d = pos - head3[LzHash3(cur)];
    if (d != 0 && d <= maxBack && d < 0x2000) {
      uint32_t len = LzMatchLength(cur, cur - d, avail);
      if (len >= 3) visit(len, d);
    }
  }
}
