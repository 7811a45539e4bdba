// Forward shortest-path parsing over the prices of the code lengths in force.
#include "encode/lz_optimal_parser.h"

#include <algorithm>

LzOptimalParser::LzOptimalParser(uint32_t nice, uint32_t chunk)
    : nice_(nice), chunk_(chunk), nodes_(chunk + kLzMaxLength + 2), price_(nodes_.size()) {}

size_t LzOptimalParser::Parse(const LzParseInput& in, const CostModel& cost, const CoderState& st,
                              LzMatchSource& source, std::vector<LzStep>& out) {
  if (in.idx >= in.end) return 0;
  if (&cost != pricedModel_ || cost.generation != pricedGeneration_) Prices(cost);
  const uint32_t n = uint32_t(std::min<size_t>(chunk_, in.end - in.idx));
  price_[0] = 0;
  uint32_t ready = 0;  // nodes up to here have a price
  // Nodes get their starting price only when a step may reach them: data without matches
  // then costs one node per byte.
  auto reach = [&](uint32_t top) {
    while (ready < top) price_[++ready] = 1e30f;
  };
  nodes_[0].st = st;
  uint32_t furthest = 0;
  uint32_t final = n;
  for (uint32_t i = 0; i < n; i++) {
    if (i > 0 && furthest == i) {  // every path passes here: the stretch can end
      final = i;
      break;
    }
    Node& node = nodes_[i];
    if (i > 0) {
      node.st = nodes_[node.from].st;
      if (node.step.len != 0) node.st.Apply(node.step.len, node.step.dist);
    }
    const CoderState& s = node.st;
    const float p = price_[i];
    const size_t idx = in.idx + i;
    const uint8_t* cur = in.buf + idx;
    const uint32_t avail = uint32_t(std::min<size_t>(in.limit - idx, kLzMaxLength));
    const uint32_t maxBack = uint32_t(std::min<uint64_t>(kWindowSize - 1, in.offset + i));
    reach(i + 1);
    Relax(i + 1, p + cost.main[cur[0]], i, 0, 0);
    furthest = std::max(furthest, i + 1);
    if (avail < 2 || maxBack == 0) continue;

    uint32_t longLen = 0, longDist = 0;
    float longPrice = 0;
    uint32_t len0 = 0;  // bytes that recent distance 0 repeats here
    for (int k = 0; k < 4; k++) {
      uint32_t d = s.UsableRep(k, maxBack);
      if (d == 0) continue;
      uint32_t len = LzMatchLength(cur, cur - d, avail);
      if (len < 2) continue;
      // The last match again is symbol 258, whatever the price of rep 0 at that length.
      const uint32_t last = k == 0 ? s.lastLen : 0;
      const float* rl = repLen_[k];
      reach(i + len);
      uint32_t l = 2;
      if (k == 0) {
        len0 = len;
      } else if (cost.main[kSymbolRepeatDistance + k] >= cost.main[kSymbolRepeatDistance]) {
        // Both code the length alike: up to len0 distance 0 is cheaper, except at the
        // length that makes it symbol 258.
        if (s.lastLen >= 2 && s.lastLen <= std::min(len, len0))
          Relax(i + s.lastLen, p + rl[s.lastLen], i, s.lastLen, d);
        l = std::max(l, len0 + 1);
      }
      if (in.countsOnly) l = std::max(l, len);
      for (; l <= len; l++)
        Relax(i + l, p + (l == last ? cost.main[kSymbolRepeatLast] : rl[l]), i, l, d);
      furthest = std::max(furthest, i + len);
      if (len >= nice_ && len > longLen) {
        longLen = len;
        longDist = d;
        longPrice = p + RepPrice(cost, s, k, len);
      }
    }

    size_t count = 0;
    const LzMatch* m = source.Matches(idx, in.offset + i, &count);
    uint32_t prevLen = 2;
    for (size_t j = 0; j < count; j++) {
      uint32_t d = m[j].dist;
      uint32_t len = std::min(m[j].len, avail);
      bool rep = d == s.rep[0] || d == s.rep[1] || d == s.rep[2] || d == s.rep[3];
      if (rep) {  // priced above, as the symbol the decoder will read
        prevLen = std::max(prevLen, len);
        continue;
      }
      reach(i + len);
      if (m[j].len == 2) {
        if (d <= 256 && len == 2) Relax(i + 2, p + ShortPrice(cost, d), i, 2, d);
        furthest = std::max(furthest, i + 2);
        continue;
      }
      const uint32_t corr = LengthCorrection(d);
      const float pd = p + DistancePrice(cost, d);
      for (uint32_t l = std::max(prevLen + 1, 3 + corr); l <= len; l++)
        Relax(i + l, pd + newLen_[l - 3 - corr], i, l, d);
      if (len > prevLen) prevLen = len;
      furthest = std::max(furthest, i + len);
      if (len >= nice_ && len > longLen && len >= MinNewLength(d)) {
        longLen = len;
        longDist = d;
        longPrice = p + NewMatchPrice(cost, len, d);
      }
    }
    if (longLen > 0) {  // a long match: take it, the path to here is settled
      final = i + longLen;
      price_[final] = longPrice;
      nodes_[final].from = i;
      nodes_[final].step = LzStep{longLen, longDist};
      break;
    }
  }
  // Back from the stretch's end, then the steps in order.
  size_t first = out.size();
  for (uint32_t j = final; j > 0; j = nodes_[j].from) out.push_back(nodes_[j].step);
  std::reverse(out.begin() + long(first), out.end());
  return final;
}

void LzMatchCache::Store(uint64_t rel, const std::vector<LzMatch>& found) {
  // Positions come in order, most of them one after the other; the ones a match skipped
  // hold no matches.
  if (at_.size() < 2 * rel) at_.resize(2 * rel, 0);
  if (at_.size() == 2 * rel) {
    at_.push_back(uint32_t(matches_.size()));
    at_.push_back(uint32_t(found.size()));
  } else {
    at_[2 * rel] = uint32_t(matches_.size());
    at_[2 * rel + 1] = uint32_t(found.size());
  }
  matches_.insert(matches_.end(), found.begin(), found.end());
}

const LzMatch* LzMatchCache::Load(uint64_t rel, size_t* count) const {
  *count = 0;
  if (2 * rel + 1 >= at_.size() || at_[2 * rel + 1] == 0) return nullptr;
  *count = at_[2 * rel + 1];
  return matches_.data() + at_[2 * rel];
}

void LzOptimalParser::Prices(const CostModel& cost) {
  pricedModel_ = &cost;
  pricedGeneration_ = cost.generation;
  const Slots& slots = SlotTables();
  for (uint32_t v = 0; v < 256; v++) {
    int ls = slots.lengthSlot[v];
    newLen_[v] = cost.main[kSymbolMatch + ls] + kLengthBits[ls];
  }
  for (int k = 0; k < 4; k++)
    for (uint32_t l = 2; l <= kLzMaxLength; l++) {
      int ls = slots.lengthSlot[l - 2];
      repLen_[k][l] = cost.main[kSymbolRepeatDistance + k] + cost.repLen[ls] + kLengthBits[ls];
    }
}
