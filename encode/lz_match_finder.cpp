// Hash-chain match finding for the LZ compressor.
#include "encode/lz_match_finder.h"

#include <algorithm>

LzMatchFinder::LzMatchFinder()
    : head(size_t(1) << kLzHashBits, 0),
      chain(kWindowSize, 0),
      head3(size_t(1) << kLzHash3Bits, 0),
      head2(65536, 0) {}

void LzMatchFinder::Reset() {
  std::fill(head.begin(), head.end(), 0u);
  std::fill(head3.begin(), head3.end(), 0u);
  std::fill(head2.begin(), head2.end(), 0u);
}

size_t LzMatchFinder::FindAll(const uint8_t* cur, uint32_t pos, uint32_t avail, uint32_t maxBack,
                              int depth, uint32_t nice, std::vector<LzMatch>& out) const {
  out.clear();
  if (avail < 2 || maxBack == 0) return 0;
  uint32_t d2 = pos - head2[LzKey2(cur)];
  if (d2 != 0 && d2 <= maxBack && d2 <= 256 && cur[-int64_t(d2)] == cur[0] &&
      cur[1 - int64_t(d2)] == cur[1])
    out.push_back(LzMatch{2, d2});
  if (avail < 3) return out.size();
  uint32_t bestLen = 2;
  uint32_t d3 = pos - head3[LzHash3(cur)];
  if (d3 != 0 && d3 <= maxBack && d3 < 0x2000) {
    uint32_t len = LzMatchLength(cur, cur - d3, avail);
    if (len >= 3) {
      out.push_back(LzMatch{len, d3});
      bestLen = len;
    }
  }
  if (avail < 4 || bestLen >= nice || bestLen >= avail) return out.size();
  uint32_t cand = head[LzHash4(cur)];
  uint32_t prevDist = 0;
  for (; depth > 0; depth--) {
    uint32_t d = pos - cand;
    if (d == 0 || d > maxBack || d <= prevDist) break;
    prevDist = d;
    const uint8_t* m = cur - d;
    if (m[bestLen] == cur[bestLen]) {
      uint32_t len = LzMatchLength(cur, m, avail);
      if (len > bestLen) {
        out.push_back(LzMatch{len, d});
        bestLen = len;
        if (len >= nice || len >= avail) break;
      }
    }
    cand = chain[cand & (kWindowSize - 1)];
  }
  return out.size();
}
