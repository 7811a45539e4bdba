// The greedy and lazy parse of the LZ compressor's hash-chain levels: at each position the
// match that gains most bits over literals under the prices of the previous block's
// tables (the recent distances, the matches the chains list, the last match's exact
// length), and at the lazy levels a literal first where a match that starts a little
// later gains enough more.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "encode/lz_levels.h"
#include "encode/lz_model.h"
#include "encode/lz_optimal_parser.h"

// One decision of the lazy parse: literals, then the match (len 0: none; then literals
// is 1).
struct LzLazyStep {
  int literals;
  LzStep match;
};

class LzLazyParser {
 public:
  explicit LzLazyParser(const LzLevel& level) : level_(level) {}
  // One decision at in.idx with the decoder in state st: the literals that pay off before
  // a match and the match, or one literal. Matches come from source: Reach(idx) enters the
  // positions before idx into its tables, VisitMatches(idx, offset, visit) hands each
  // match at idx to visit(len, dist) in the order LzMatchFinder::Walk finds them, and
  // ShortMatch (LzMatchSource) gives the 2-byte match; a template, so that the calls are
  // direct on the hot path.
  template <class Source>
  LzLazyStep Step(const LzParseInput& in, const CostModel& cost, const CoderState& st,
                  Source& source);

 private:
  struct Choice {
    uint32_t len = 0;
    uint32_t dist = 0;
    float gain = 0;
  };
  // The best match at idx (len 0 when a literal is best), among the recent distances and
  // the matches listed.
  template <class Source>
  Choice Best(const LzParseInput& in, size_t idx, uint64_t offset, const CostModel& cost,
              const CoderState& st, Source& source) {
    source.Reach(idx);
    Choice best;
    uint32_t avail = uint32_t(in.limit - idx < kLzMaxLength ? in.limit - idx : kLzMaxLength);
    uint32_t maxBack = uint32_t(offset < kWindowSize - 1 ? offset : kWindowSize - 1);
    if (avail < 2 || maxBack == 0) return best;
    // A recent distance of nice bytes or more is taken without looking further.
    if (Repeats(in.buf + idx, avail, maxBack, cost, st, best) >= level_.niceLength) return best;
    const float lit = cost.literal;
    source.VisitMatches(idx, offset, [&](uint32_t len, uint32_t dist) {
      float g = float(len) * lit - NewMatchPrice(cost, len, dist);
      if (g > best.gain) best = Choice{len, dist, g};
    });
    LzMatch pair;
    if (best.len == 0 && source.ShortMatch(idx, offset, &pair)) {
      float g = 2 * lit - ShortPrice(cost, pair.dist);
      if (g > best.gain) best = Choice{2, pair.dist, g};
    }
    return best;
  }
  // The best of the recent distances (and the last match's exact length) into best;
  // returns the longest length a recent distance reaches.
  static uint32_t Repeats(const uint8_t* cur, uint32_t avail, uint32_t maxBack,
                          const CostModel& cost, const CoderState& st, Choice& best);
  LzLevel level_;
};

template <class Source>
LzLazyStep LzLazyParser::Step(const LzParseInput& in, const CostModel& cost,
                              const CoderState& st, Source& source) {
  Choice c = Best(in, in.idx, in.offset, cost, st, source);
  // Lazy evaluation: a literal here pays off when a later start gains more.
  int literals = 0;
  if (c.len > 0 && c.len < level_.lazyBelow) {
    for (int step = 1; step <= level_.lazySteps && in.idx + step < in.end; step++) {
      Choice n = Best(in, in.idx + step, in.offset + step, cost, st, source);
      if (n.gain > c.gain + 0.5f * step) {
        c = n;
        literals = step;
      }
    }
  }
  return LzLazyStep{c.len == 0 ? 1 : literals, LzStep{c.len, c.dist}};
}

inline uint32_t LzLazyParser::Repeats(const uint8_t* cur, uint32_t avail, uint32_t maxBack,
                                      const CostModel& cost, const CoderState& st, Choice& best) {
  const float lit = cost.literal;
  uint32_t repLenMax = 0;
  for (int k = 0; k < 4; k++) {
    uint32_t d = st.UsableRep(k, maxBack);
    if (d == 0) continue;
    uint32_t len = LzMatchLength(cur, cur - d, avail);
    if (len < 2) continue;
    float g = float(len) * lit - RepPrice(cost, st, k, len);
    if (g > best.gain) best = Choice{len, d, g};
    // The exact last match (symbol 258) when a longer repeat would cost more.
    if (k == 0 && st.lastLen >= 2 && len > st.lastLen) {
      uint32_t l2 = st.lastLen;
      float g2 = float(l2) * lit - RepPrice(cost, st, 0, l2);
      if (g2 > best.gain) best = Choice{l2, d, g2};
    }
    repLenMax = std::max(repLenMax, len);
  }
  return repLenMax;
}
