// Optimal parsing for the LZ compressor's best levels: a shortest path, in bits under the code
// lengths in force, from one position over literals, new matches (with the length correction
// of far distances), the four recent distances, the repeat of the last match and the
// 2-byte matches at short distances, each node carrying the decoder's distance state.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <vector>

#include "encode/lz_match_finder.h"
#include "encode/lz_model.h"

// Where the matches of each position come from.
class LzMatchSource {
 public:
  virtual ~LzMatchSource() = default;
  // The matches at buffer index idx (stream offset offset), as LzTreeFinder::FindAndEnter gives
  // them (a 2-byte short-distance match first, where one was found); count 0 for none.
  virtual const LzMatch* Matches(size_t idx, uint64_t offset, size_t* count) = 0;
  // The greedy and lazy parse: the 2-byte match at a short distance at idx, which counts
  // only where nothing longer gains (the optimal parse has it among the Matches).
  virtual bool ShortMatch(size_t idx, uint64_t offset, LzMatch* match) { return false; }
};

struct LzParseInput {
  const uint8_t* buf;
  size_t idx;       // first position to parse
  size_t end;       // steps start before this position
  size_t limit;     // and end at or before this one
  uint64_t offset;  // stream offset of idx: no distance reaches before the stream's start
  // The parse only gathers the counts that price a later pass: each recent distance is
  // tried at its full length only. The tables of such a parse lead the later pass to
  // smaller blocks than a full first pass does (0.5% on the size bench's binaries), in
  // fewer steps.
  bool countsOnly = false;
};

// One step of a parse: len 0 is a literal, otherwise a match of len bytes at dist.
typedef LzMatch LzStep;

class LzOptimalParser {
 public:
  // Matches of nice bytes or more are taken at once; a stretch holds at most chunk steps' worth
  // of positions.
  LzOptimalParser(uint32_t nice, uint32_t chunk);
  // Parses a stretch from in.idx with the decoder in state st and appends its steps to out;
  // returns the stretch's length in bytes (at least 1 when in.idx < in.end).
  size_t Parse(const LzParseInput& in, const CostModel& cost, const CoderState& st,
               LzMatchSource& source, std::vector<LzStep>& out);

 private:
  // A position of the stretch: how the cheapest path so far reaches it, and the decoder's
  // state there. The prices are apart, in price_, so that relaxing a run of lengths
  // touches one float per length.
  struct Node {
    uint32_t from;
    LzStep step;
    CoderState st;
  };
  void Relax(uint32_t to, float price, uint32_t from, uint32_t len, uint32_t dist) {
    if (price < price_[to]) {
      price_[to] = price;
      nodes_[to].from = from;
      nodes_[to].step = LzStep{len, dist};
    }
  }
  // The length parts of the match prices under the cost model of the stretch.
  void Prices(const CostModel& cost);
  const CostModel* pricedModel_ = nullptr;
  uint32_t pricedGeneration_ = 0;
  float newLen_[256];                   // new match, by coded length value
  float repLen_[4][kLzMaxLength + 1];  // recent distance k, by length
  uint32_t nice_;
  uint32_t chunk_;
  std::vector<Node> nodes_;
  std::vector<float> price_;
};

// The matches of one block's positions, kept from the first pass for the passes after it.
class LzMatchCache {
 public:
  void Clear() {
    at_.clear();
    matches_.clear();
  }
  void Store(uint64_t rel, const std::vector<LzMatch>& found);
  const LzMatch* Load(uint64_t rel, size_t* count) const;

 private:
  std::vector<uint32_t> at_;  // per position: first match in matches_, then the count
  std::vector<LzMatch> matches_;
};
