// Binary-tree match finding for the LZ compressor's optimal parse.
#include "encode/lz_tree_finder.h"

#include <string.h>

#include <algorithm>

#include "codec/lz_alphabet.h"
#include "encode/lz_model.h"

LzTreeFinder::LzTreeFinder(uint32_t nice, int depth)
    : nice_(std::max(nice, 16u)),
      depth_(depth),
      head_(size_t(1) << kLzHashBits, 0),
      head3_(size_t(1) << kLzHash3Bits, 0),
      head2_(65536, 0),
      son_(2 * size_t(kWindowSize), 0) {}

void LzTreeFinder::Reset() {
  std::fill(head_.begin(), head_.end(), 0u);
  std::fill(head3_.begin(), head3_.end(), 0u);
  std::fill(head2_.begin(), head2_.end(), 0u);
}

namespace {

// The 2-byte match at a short distance and the 3-byte match of the latest position with
// the same 3-byte hash, as the short symbols and new matches below 0x2000 can code them.
uint32_t ShortMatches(const uint8_t* cur, uint32_t pos, uint32_t avail, uint32_t maxBack,
                      uint32_t at2, uint32_t at3, std::vector<LzMatch>& out) {
  uint32_t d2 = pos - at2;
  if (d2 != 0 && d2 <= maxBack && d2 <= 256 && cur[-int64_t(d2)] == cur[0] &&
      cur[1 - int64_t(d2)] == cur[1])
    out.push_back(LzMatch{2, d2});
  if (avail < 3) return 2;
  uint32_t d3 = pos - at3;
  if (d3 != 0 && d3 <= maxBack && d3 < 0x2000) {
    uint32_t len = LzMatchLength(cur, cur - d3, avail);
    if (len >= 3) {
      out.push_back(LzMatch{len, d3});
      return len;
    }
  }
  return 2;
}

}  // namespace

size_t LzTreeFinder::FindAndEnter(const uint8_t* cur, uint32_t pos, uint32_t avail,
                                  uint32_t maxBack, std::vector<LzMatch>& out) {
  out.clear();
  uint32_t bestLen = 2;
  if (maxBack > 0)
    bestLen = ShortMatches(cur, pos, avail, maxBack, head2_[LzKey2(cur)], head3_[LzHash3(cur)], out);
  head2_[LzKey2(cur)] = pos;
  head3_[LzHash3(cur)] = pos;
  Walk<true>(cur, pos, avail, maxBack, bestLen, &out);
  return out.size();
}

void LzTreeFinder::Enter(const uint8_t* cur, uint32_t pos, uint32_t maxBack) {
  head2_[LzKey2(cur)] = pos;
  head3_[LzHash3(cur)] = pos;
  Walk<false>(cur, pos, nice_, maxBack, 0, nullptr);
}

// Walks the tree of cur's hash from its root. Each node is compared from the bytes that the
// nearest smaller and larger nodes so far share with cur (no node below them can share
// fewer); cur takes the root's place, and the nodes passed are split into its smaller and
// larger subtrees. A node that shares nice bytes with cur is replaced by it.
template <bool kList>
void LzTreeFinder::Walk(const uint8_t* cur, uint32_t pos, uint32_t avail, uint32_t maxBack,
                        uint32_t bestLen, std::vector<LzMatch>* out) {
  const uint32_t mask = kWindowSize - 1;
  // The next positions' roots, a node and its bytes: their cache lines are on the way
  // while this position walks (positions come in order; 64 bytes follow cur).
  __builtin_prefetch(&head_[LzHash4(cur + 8)]);
  const uint32_t ahead = head_[LzHash4(cur + 2)];
  __builtin_prefetch(&son_[2 * size_t(ahead & mask)]);
  __builtin_prefetch(reinterpret_cast<const void*>(uintptr_t(cur) + 2 - uintptr_t(pos + 2 - ahead)));
  uint32_t& root = head_[LzHash4(cur)];
  uint32_t node = root;
  root = pos;
  uint32_t* smaller = &son_[2 * size_t(pos & mask)];  // where the next smaller node goes
  uint32_t* larger = smaller + 1;
  uint32_t lenSmaller = 0, lenLarger = 0;
  const uint32_t limit = nice_;
  for (int depth = kList ? depth_ : std::max(depth_ / 3, 1);; depth--) {
    uint32_t d = pos - node;
    if (depth == 0 || d == 0 || d > maxBack) {
      *smaller = *larger = 0;
      return;
    }
    uint32_t* pair = &son_[2 * size_t(node & mask)];
    // Whichever way the walk turns, the next node's links are on the way while this node's
    // bytes are compared.
    __builtin_prefetch(&son_[2 * size_t(pair[0] & mask)]);
    __builtin_prefetch(&son_[2 * size_t(pair[1] & mask)]);
    const uint8_t* m = cur - d;
    uint32_t len = std::min(lenSmaller, lenLarger);
    if (m[len] == cur[len]) {
      len = len + 1 + LzMatchLength(cur + len + 1, m + len + 1, limit - len - 1);
      if (kList && len > bestLen) {
        // The tree's order promises the first bytes; a match is listed only once they are
        // seen to agree (a node of an earlier stream after positions wrapped could break it).
        uint32_t start = std::min(lenSmaller, lenLarger);
        if (memcmp(cur, m, start) != 0) len = LzMatchLength(cur, m, limit);
        if (len > bestLen && len >= MinNewLength(d)) {
          bestLen = len;
          uint32_t full = len == limit ? len + LzMatchLength(cur + len, m + len, avail - len) : len;
          out->push_back(LzMatch{full, d});
        }
      }
      if (len >= limit) {  // cur takes the node's place
        *smaller = pair[0];
        *larger = pair[1];
        return;
      }
    }
    if (m[len] < cur[len]) {
      *smaller = node;
      smaller = pair + 1;
      node = *smaller;
      lenSmaller = len;
    } else {
      *larger = node;
      larger = pair;
      node = *larger;
      lenLarger = len;
    }
  }
}

size_t LzTreeFinder::Find(const uint8_t* cur, uint32_t pos, uint32_t avail, uint32_t maxBack,
                          std::vector<LzMatch>& out) const {
  out.clear();
  if (avail < 2 || maxBack == 0) return 0;
  uint32_t bestLen = ShortMatches(cur, pos, avail, maxBack, head2_[LzKey2(cur)],
                                  avail >= 3 ? head3_[LzHash3(cur)] : pos, out);
  if (avail < 4) return out.size();
  uint32_t node = head_[LzHash4(cur)];
  for (int depth = depth_; depth > 0; depth--) {
    uint32_t d = pos - node;
    if (d == 0 || d > maxBack) break;
    const uint8_t* m = cur - d;
    uint32_t len = LzMatchLength(cur, m, avail);
    if (len > bestLen && len >= MinNewLength(d)) {
      bestLen = len;
      out.push_back(LzMatch{len, d});
    }
    if (len >= avail) break;
    node = son_[2 * size_t(node & (kWindowSize - 1)) + (m[len] < cur[len] ? 1 : 0)];
  }
  return out.size();
}
