// Match finding for the optimal parse: the positions of one window kept in binary search
// trees, one tree per 4-byte hash, ordered by the bytes that follow each position. Entering a
// position walks its tree from the root and yields, on the way, the nearest match of each
// length; the walk re-links the tree with the new position at its root. Positions are
// absolute stream positions (uint32, wrapping), as in LzMatchFinder.
#pragma once
#include <stdint.h>
#include <vector>

#include "encode/lz_match_finder.h"

class LzTreeFinder {
 public:
  // Positions are compared over at most nice bytes (16 or more) inside the trees; depth
  // bounds the nodes looked at per position whose matches are listed, a third of it those
  // entered only (inside a match taken: on the size bench half of it was as small as all of
  // it; a third costs 0.014% more than half and about 6% less time on binaries, a quarter
  // 0.06% more).
  LzTreeFinder(uint32_t nice, int depth);
  // Empties the trees: positions entered before hold nothing.
  void Reset();
  // Every useful match at cur (stream position pos), each longer than the ones before,
  // and enters pos. Needs nice readable bytes at cur; avail (at least nice) bytes may be
  // compared and distances reach maxBack at most.
  size_t FindAndEnter(const uint8_t* cur, uint32_t pos, uint32_t avail, uint32_t maxBack,
                      std::vector<LzMatch>& out);
  // Enters pos without listing its matches (positions inside a match taken); nice readable
  // bytes at cur, as above.
  void Enter(const uint8_t* cur, uint32_t pos, uint32_t maxBack);
  // The matches at a position that cannot be entered (fewer than nice bytes follow it): the
  // trees are only read.
  size_t Find(const uint8_t* cur, uint32_t pos, uint32_t avail, uint32_t maxBack,
              std::vector<LzMatch>& out) const;
  uint32_t Nice() const { return nice_; }

 private:
  template <bool kList>
  void Walk(const uint8_t* cur, uint32_t pos, uint32_t avail, uint32_t maxBack, uint32_t bestLen,
            std::vector<LzMatch>* out);
  uint32_t nice_;
  int depth_;
  std::vector<uint32_t> head_, head3_, head2_;
  std::vector<uint32_t> son_;  // two per window slot: smaller and larger subtree
};
