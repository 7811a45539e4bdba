// The LZ compressor of the version 2.9 method. It finds matches over the 4 MiB window with
// hash chains and parses greedily (lazily at levels 3 and 4) under a bit-cost model taken
// from the previous block's code lengths, or at level 5 with binary trees (LzTreeFinder)
// along the cheapest path (LzOptimalParser: each block parsed, priced by the tables that
// parse gives, and parsed again), and writes
// blocks of Huffman-coded symbols. Each block
// either keeps the table set in force or sends a new one (delta coded against the previous
// set when that is shorter), whichever is smaller.
#include "encode/lz_encoder.h"
#include <string.h>
#include <algorithm>
#include <memory>
#include <new>
#include "codec/lz_alphabet.h"
#include "core/fault_point.h"
#include "encode/filter_encoder.h"
#include "encode/filter_programs.h"
#include "encode/filter_record_writer.h"
#include "encode/lz_bit_writer.h"
#include "encode/lz_huffman.h"
#include "encode/lz_match_finder.h"
#include "encode/lz_model.h"
#include "encode/lz_optimal_parser.h"
#include "encode/lz_tree_finder.h"

namespace {

constexpr uint32_t kWindowMaskE = kWindowSize - 1;
constexpr uint32_t kMaxDistance = kWindowSize - 1;  // the hash chains hold one window of positions
constexpr size_t kBufferSize = 3 * size_t(kWindowSize);
// Bytes left unparsed behind the input while more may come: a match's longest reach, and
// the lead of a filter record, whose block may begin in the bytes fed next.
constexpr uint32_t kLookahead = 1024;

struct Token {
  uint32_t dist;  // 0: literal; with len 0 otherwise a filter record (index + 1)
  uint16_t len;
  uint8_t lit;
};

// One coded symbol with its extra fields, in stream order.
struct Sym {
  uint16_t main;
  uint8_t sub;        // distance slot (new match) or repeat-length slot; 0xFF none
  uint8_t low;        // low-distance symbol 0..16; 0xFF none
  uint8_t bits1;      // extra bits after the main symbol (length bits or short-distance bits)
  uint8_t bits2;      // extra bits after the sub symbol
  uint32_t extra1;
  uint32_t extra2;
};

struct Level {
  int chainDepth;
  int lazy;  // positions looked ahead before taking a match
  uint32_t lazyBelow;  // only for matches shorter than this
  uint32_t niceLength;
  size_t blockTokens;
  bool insertInside;  // hash every position inside a match
  // Optimal parsing (0: lazy): chain entries looked at per position, the length taken at
  // once, and how often a block is parsed again under the tables its last parse gave.
  int optimalDepth = 0;
  uint32_t optimalNice = 0;
  int reparses = 0;
};
const Level kLevels[5] = {
    {4, 0, 0, 24, 65536, false},
    {12, 0, 0, 48, 65536, true},
    {12, 1, 16, 48, 32768, true},
    {48, 1, 48, 128, 32768, true},
    {256, 2, 128, 257, 8192, true, 48, 64, 1},  // optimal: the lazy fields go unused
};

struct Choice {
  uint32_t len = 0;
  uint32_t dist = 0;
  float gain = 0;
};

}  // namespace

struct LzEncoder::Impl : LzMatchSource {
  Level level;
  const Slots& slots = SlotTables();

  // Sliding input: buf[0..bufLen) holds stream bytes from absolute position bufBase on.
  std::vector<uint8_t> buf;
  size_t bufLen = 0;
  uint32_t bufBase = 0;
  size_t parseIdx = 0;        // next byte to parse
  uint64_t streamOffset = 0;  // bytes of the current solid stream before parseIdx
  LzMatchFinder mf;      // the lazy levels' hash chains
  uint32_t clearedAt = 0;  // bufBase when mf was last cleared
  static constexpr uint32_t kClearAfter = uint32_t(1) << 31;
  size_t hashedIdx = 0;  // positions below this are in the hash tables (or the trees)
  std::unique_ptr<LzTreeFinder> tree;  // the optimal level's

  // Decoder mirror.
  CoderState parseState;  // state after the tokens parsed so far
  CoderState blockState;  // state at the start of the pending block
  uint32_t prevLowOffset = 0;
  bool tablesPresent = false;
  uint8_t lengths[kTableLengths] = {};  // table set in force
  uint32_t codes[kTableLengths] = {};
  bool endPending = false;  // a block was written whose closing symbol 256 is not out yet

  CostModel cost;
  std::vector<Token> tokens;
  std::vector<Sym> syms;

  // Filter records: the blocks of the current file, the bytes of the records among the
  // pending tokens, and the definition number of each standard filter sent in this stream.
  std::vector<FilterBlock> fileFilters;
  size_t nextFilter = 0;
  uint64_t fileStart = 0;  // streamOffset at the start of the current file
  std::vector<std::vector<uint8_t>> records;
  int definitionOf[8];
  int definitionCount = 0;
  // A record goes out this many bytes ahead of its block at most; one parse step moves on
  // by less, so no block start is passed before its record is out.
  static constexpr uint64_t kRecordLead = 512;

  // The decoder's view and the prices, for trials (LzEncoder::Checkpoint). The members have
  // the names of the coder's own, so that one copy serves both directions.
  struct Mirror {
    CoderState parseState, blockState;
    uint32_t prevLowOffset, endLowPrev_;
    bool tablesPresent, endPending;
    uint8_t lengths[kTableLengths];
    uint32_t codes[kTableLengths];
    CostModel cost;
    int definitionOf[8];
    int definitionCount;
  } mirrors[2];

  template <class To, class From>
  static void CopyView(To& to, const From& from) {
    to.parseState = from.parseState;
    to.blockState = from.blockState;
    to.prevLowOffset = from.prevLowOffset;
    to.endLowPrev_ = from.endLowPrev_;
    to.tablesPresent = from.tablesPresent;
    to.endPending = from.endPending;
    memcpy(to.lengths, from.lengths, sizeof(to.lengths));
    memcpy(to.codes, from.codes, sizeof(to.codes));
    to.cost = from.cost;
    memcpy(to.definitionOf, from.definitionOf, sizeof(to.definitionOf));
    to.definitionCount = from.definitionCount;
  }
  void Checkpoint(Mirror& m) const { CopyView(m, *this); }
  void Rollback(const Mirror& m) { CopyView(*this, m); }

  explicit Impl(int lvl) {
    if (lvl < 1) lvl = 1;
    if (lvl > 5) lvl = 5;
    level = kLevels[lvl - 1];
    if (level.optimalDepth > 0) {
      optimal.reset(new LzOptimalParser(level.optimalNice, 4096));
      tree.reset(new LzTreeFinder(level.optimalNice, level.optimalDepth));
    }
    if (FaultHere(FaultKind::Alloc)) throw std::bad_alloc();
    buf.resize(kBufferSize + 16);
    ResetStream();
  }

  void ResetStream() {
    // Positions start one window up, out of reach of every entry in the tables. The hash
    // chains are therefore cleared only once positions have moved 2 GB since they last
    // were, before any entry could wrap back into reach (a file measured for filters
    // used to clear 4.5 MB).
    if (tree) {
      tree->Reset();
    } else if (mf.head.empty() || bufBase - clearedAt > kClearAfter) {
      mf.Reset();
      clearedAt = bufBase;
    }
    marked.valid = false;
    undo.clear();
    bufBase += uint32_t(bufLen) + kWindowSize;
    bufLen = 0;
    parseIdx = 0;
    hashedIdx = 0;
    streamOffset = 0;
    parseState.Reset();
    blockState.Reset();
    prevLowOffset = 0;
    tablesPresent = false;
    memset(lengths, 0, sizeof(lengths));
    endPending = false;
    blockStart.valid = false;
    cost.Defaults();
    for (int& d : definitionOf) d = -1;
    definitionCount = 0;
  }

  // Records for the blocks that start within kRecordLead bytes of the parse position.
  void EmitDueRecords() {
    uint64_t at = streamOffset - fileStart;
    while (nextFilter < fileFilters.size() && fileFilters[nextFilter].start <= at + kRecordLead) {
      const FilterBlock& b = fileFilters[nextFilter++];
      records.push_back(RecordFor(b, uint32_t(b.start - at)));
      tokens.push_back(Token{uint32_t(records.size()), 0, 0});
    }
  }

  // The record of block b, which starts start bytes after the decoding position; a
  // filter's first record in the stream carries its code.
  std::vector<uint8_t> RecordFor(const FilterBlock& b, uint32_t start) {
    FilterRecordSpec spec;
    int& number = definitionOf[b.filter & 7];
    if (number < 0) {
      number = definitionCount++;
      spec.hasProgram = true;
      spec.program = StandardProgramCode(b.filter);
    }
    spec.hasNumber = true;
    spec.codedNumber = uint32_t(number) + 1;
    spec.start = start;
    spec.hasLength = true;
    spec.length = b.length;
    if (b.filter == kFilterDeltaDecode || b.filter == kFilterAudioPredict) {
      spec.registerMask = 1;
      spec.registers[0] = b.channels;
    } else if (b.filter == kFilterRgbPredict) {
      spec.registerMask = 3;
      spec.registers[0] = b.channels;
      spec.registers[1] = b.register1;
    }
    return BuildFilterRecord(spec);
  }

  // ---- match finding ---------------------------------------------------------------------

  void Insert(size_t idx) {
    const uint8_t* p = buf.data() + idx;
    // Positions are entered in order: the head of one a little ahead is on its way.
    __builtin_prefetch(&mf.head[LzHash4(p + 16)]);
    if (marked.valid) undo.push_back(Undo{uint32_t(idx), mf.head3[LzHash3(p)], mf.head2[LzKey2(p)]});
    mf.Insert(p, bufBase + uint32_t(idx));
  }

  // ---- trials on one history (the lazy levels) ---------------------------------------------

  // The state that Mark keeps, and each position entered since with the 3- and 2-byte
  // heads it replaced (the 4-byte head it replaced is its chain link).
  struct Marked {
    bool valid = false;
    size_t bufLen, parseIdx, hashedIdx;
    uint32_t bufBase;
    uint64_t streamOffset;
    Mirror view;
  } marked;
  struct Undo {
    uint32_t idx;
    uint32_t head3, head2;
  };
  std::vector<Undo> undo;

  void Mark() {
    if (tree) return;
    marked = Marked{true, bufLen, parseIdx, hashedIdx, bufBase, streamOffset, {}};
    Checkpoint(marked.view);
    undo.clear();
  }

  bool Rewind() {
    if (!marked.valid || bufBase != marked.bufBase) return false;
    // Latest first, each head back to what the position replaced; the chain links of the
    // positions undone are reached from no head any more.
    for (size_t i = undo.size(); i-- > 0;) {
      const uint8_t* p = buf.data() + undo[i].idx;
      mf.head[LzHash4(p)] = mf.chain[(bufBase + undo[i].idx) & kWindowMaskE];
      mf.head3[LzHash3(p)] = undo[i].head3;
      mf.head2[LzKey2(p)] = undo[i].head2;
    }
    undo.clear();
    bufLen = marked.bufLen;
    parseIdx = marked.parseIdx;
    hashedIdx = marked.hashedIdx;
    streamOffset = marked.streamOffset;
    Rollback(marked.view);
    return true;
  }

  // Stream offset of buffer index idx.
  uint64_t OffsetAt(size_t idx) const { return streamOffset + idx - parseIdx; }

  void HashUpTo(size_t idx) {
    if (tree) return EnterUpTo(idx);
    size_t end = std::min(idx, bufLen >= 4 ? bufLen - 3 : 0);
    for (; hashedIdx < end; hashedIdx++) Insert(hashedIdx);
    if (hashedIdx < idx) hashedIdx = idx;
  }

  // The trees take a position once nice bytes follow it in the buffer; one closer to the
  // buffer's end waits for more input (or the stream's end, where no later position needs it).
  void EnterUpTo(size_t idx) {
    const size_t nice = tree->Nice();
    for (; hashedIdx < idx && hashedIdx + nice <= bufLen; hashedIdx++)
      tree->Enter(buf.data() + hashedIdx, bufBase + uint32_t(hashedIdx),
                  uint32_t(std::min<uint64_t>(kMaxDistance, OffsetAt(hashedIdx))));
  }

  float NewMatchCost(uint32_t len, uint32_t dist) const { return NewMatchPrice(cost, len, dist); }
  float RepCost(int k, uint32_t len) const { return RepPrice(cost, parseState, k, len); }
  float ShortCost(uint32_t dist) const { return ShortPrice(cost, dist); }

  // Best match at idx under the current cost model (len 0 when a literal is best).
  Choice FindBest(size_t idx, uint64_t offset) {
    Choice best;
    uint32_t avail = uint32_t(std::min<size_t>(bufLen - idx, kLzMaxLength));
    if (avail < 2) return best;
    uint32_t maxBack = uint32_t(std::min<uint64_t>(kMaxDistance, offset));
    if (maxBack == 0) return best;
    const uint8_t* cur = buf.data() + idx;
    const float lit = cost.literal;
    uint32_t repLenMax = 0;
    for (int k = 0; k < 4; k++) {
      uint32_t d = parseState.UsableRep(k, maxBack);
      if (d == 0) continue;
      uint32_t len = LzMatchLength(cur, cur - d, avail);
      if (len < 2) continue;
      float g = float(len) * lit - RepCost(k, len);
      if (g > best.gain) best = Choice{len, d, g};
      // The exact last match (symbol 258) when a longer repeat would cost more.
      if (k == 0 && parseState.lastLen >= 2 && len > parseState.lastLen) {
        uint32_t l2 = parseState.lastLen;
        float g2 = float(l2) * lit - RepCost(0, l2);
        if (g2 > best.gain) best = Choice{l2, d, g2};
      }
      repLenMax = std::max(repLenMax, len);
    }
    if (repLenMax >= level.niceLength) return best;

    uint32_t pos = bufBase + uint32_t(idx);
    uint32_t bestLen = 0;
    if (avail >= 4) {
      uint32_t cand = mf.head[LzHash4(cur)];
      uint32_t prevDist = 0;
      for (int depth = level.chainDepth; depth > 0; depth--) {
        uint32_t d = pos - cand;
        if (d == 0 || d > maxBack || d <= prevDist || bestLen >= avail) break;
        prevDist = d;
        const uint8_t* m = cur - d;
        if (m[bestLen] == cur[bestLen] || bestLen == 0) {
          uint32_t len = LzMatchLength(cur, m, avail);
          if (len > bestLen && len >= MinNewLength(d)) {
            float g = float(len) * lit - NewMatchCost(len, d);
            if (g > best.gain) best = Choice{len, d, g};
            bestLen = len;
            if (len >= level.niceLength) break;
          }
        }
        cand = mf.chain[cand & kWindowMaskE];
      }
    }
    if (bestLen < 4 && avail >= 3) {
      uint32_t d = pos - mf.head3[LzHash3(cur)];
      if (d != 0 && d <= maxBack && d < 0x2000) {
        uint32_t len = LzMatchLength(cur, cur - d, avail);
        if (len >= 3) {
          float g = float(len) * lit - NewMatchCost(len, d);
          if (g > best.gain) best = Choice{len, d, g};
        }
      }
    }
    if (best.len == 0) {
      uint32_t d = pos - mf.head2[LzKey2(cur)];
      if (d != 0 && d <= maxBack && d <= 256 && cur[-int64_t(d)] == cur[0] &&
          cur[1 - int64_t(d)] == cur[1]) {
        float g = 2 * lit - ShortCost(d);
        if (g > best.gain) best = Choice{2, d, g};
      }
    }
    return best;
  }

  // Parses from parseIdx up to end (exclusive) or until the block is full.
  void Parse(size_t end) {
    if (optimal) return ParseOptimal(end);
    while (parseIdx < end && tokens.size() < level.blockTokens) {
      EmitDueRecords();
      HashUpTo(parseIdx);
      Choice c = FindBest(parseIdx, streamOffset);
      // Lazy evaluation: a literal here pays off when a later start gains more.
      int lit = 0;
      if (c.len > 0 && c.len < level.lazyBelow) {
        for (int step = 1; step <= level.lazy && parseIdx + step < end; step++) {
          HashUpTo(parseIdx + step);
          Choice n = FindBest(parseIdx + step, streamOffset + step);
          if (n.gain > c.gain + 0.5f * step) {
            c = n;
            lit = step;
          }
        }
      }
      for (int i = 0; i < lit || (c.len == 0 && i == 0); i++) {
        tokens.push_back(Token{0, 0, buf[parseIdx]});
        parseIdx++;
        streamOffset++;
      }
      if (c.len == 0) continue;
      tokens.push_back(Token{c.dist, uint16_t(c.len), 0});
      parseState.Apply(c.len, c.dist);
      if (level.insertInside || c.len <= 16) HashUpTo(parseIdx + c.len);
      else hashedIdx = std::max(hashedIdx, parseIdx + c.len);
      parseIdx += c.len;
      streamOffset += c.len;
    }
  }

  // ---- optimal parsing ----------------------------------------------------------------------

  // The block's input at most: its matches are kept for the passes after the first.
  static constexpr uint64_t kOptimalSpan = uint64_t(1) << 20;
  std::unique_ptr<LzOptimalParser> optimal;
  LzMatchCache matchCache;
  std::vector<LzMatch> found;
  std::vector<LzStep> steps;
  bool replay = false;  // a later pass: matches come from matchCache
  // Where the pending block began, to parse it again from there.
  struct BlockStart {
    bool valid = false;
    size_t idx;
    uint64_t offset;
    size_t nextFilter;
    int definitionOf[8];
    int definitionCount;
  } blockStart;

  bool BlockFull() const {
    return tokens.size() >= level.blockTokens ||
           (blockStart.valid && streamOffset - blockStart.offset >= kOptimalSpan);
  }

  const LzMatch* Matches(size_t idx, uint64_t offset, size_t* count) override {
    uint64_t rel = offset - blockStart.offset;
    if (replay) return matchCache.Load(rel, count);
    EnterUpTo(idx);
    uint32_t avail = uint32_t(std::min<size_t>(bufLen - idx, kLzMaxLength));
    uint32_t maxBack = uint32_t(std::min<uint64_t>(kMaxDistance, offset));
    const uint8_t* cur = buf.data() + idx;
    if (hashedIdx == idx && idx + tree->Nice() <= bufLen) {
      *count = tree->FindAndEnter(cur, bufBase + uint32_t(idx), avail, maxBack, found);
      hashedIdx++;
    } else {
      *count = tree->Find(cur, bufBase + uint32_t(idx), avail, maxBack, found);
    }
    matchCache.Store(rel, found);
    return found.data();
  }

  void ParseOptimal(size_t end) {
    while (parseIdx < end && !BlockFull()) {
      if (!blockStart.valid) {
        blockStart.valid = true;
        blockStart.idx = parseIdx;
        blockStart.offset = streamOffset;
        blockStart.nextFilter = nextFilter;
        memcpy(blockStart.definitionOf, definitionOf, sizeof(definitionOf));
        blockStart.definitionCount = definitionCount;
        matchCache.Clear();
      }
      steps.clear();
      optimal->Parse(LzParseInput{buf.data(), parseIdx, end, bufLen, streamOffset, level.reparses > 0},
                     cost, parseState, *this, steps);
      TakeSteps();
    }
  }

  void TakeSteps() {
    for (const LzStep& s : steps) {
      EmitDueRecords();
      if (s.len == 0) {
        tokens.push_back(Token{0, 0, buf[parseIdx]});
      } else {
        tokens.push_back(Token{s.dist, uint16_t(s.len), 0});
        parseState.Apply(s.len, s.dist);
      }
      parseIdx += s.len ? s.len : 1;
      streamOffset += s.len ? s.len : 1;
    }
  }

  // Parses the pending block again from its start, priced by the tables its tokens give.
  void Reparse() {
    if (!optimal || !blockStart.valid) return;
    size_t endIdx = parseIdx;
    for (int pass = 0; pass < level.reparses && !tokens.empty(); pass++) {
      uint32_t freq[kTableLengths];
      ToSymbols(true, freq);
      uint8_t lens[kTableLengths];
      for (const LzTablePart& t : kLzTableParts)
        BuildLimitedLengths(freq + t.at, int(t.symbols), 15, lens + t.at);
      cost.From(lens, freq);
      parseIdx = blockStart.idx;
      streamOffset = blockStart.offset;
      parseState = blockState;
      nextFilter = blockStart.nextFilter;
      memcpy(definitionOf, blockStart.definitionOf, sizeof(definitionOf));
      definitionCount = blockStart.definitionCount;
      tokens.clear();
      records.clear();
      replay = true;
      while (parseIdx < endIdx) {
        steps.clear();
        optimal->Parse(LzParseInput{buf.data(), parseIdx, endIdx, endIdx, streamOffset}, cost,
                       parseState, *this, steps);
        TakeSteps();
      }
      replay = false;
    }
    blockStart.valid = false;
  }

  // ---- symbols and tables -------------------------------------------------------------------

  // Converts the pending tokens to symbols from blockState; resetLow tells whether the block
  // starts with a table set (which clears the low-distance repeat state).
  void ToSymbols(bool resetLow, uint32_t* freq) {
    memset(freq, 0, sizeof(uint32_t) * kTableLengths);
    syms.clear();
    CoderState st = blockState;
    uint32_t lowPrev = resetLow ? 0 : prevLowOffset;
    // Low parts of the far new matches, for the repeat code: 16 is used when the next 16
    // far matches of this block all share the previous low part.
    std::vector<uint32_t> farLows;
    {
      CoderState t = blockState;
      for (const Token& tk : tokens) {
        if (tk.len == 0) continue;
        if (t.Apply(tk.len, tk.dist) == 6 && slots.DistanceSlot(tk.dist) > 9)
          farLows.push_back((tk.dist - 1) & 15);
      }
    }
    size_t farIdx = 0;
    int repeatsLeft = 0;
    for (size_t i = 0; i < tokens.size(); i++) {
      const Token& tk = tokens[i];
      Sym s{0, 0xFF, 0xFF, 0, 0, 0, 0};
      if (tk.len == 0 && tk.dist != 0) {
        s.main = kSymbolFilter;
        s.extra1 = tk.dist - 1;
      } else if (tk.len == 0) {
        s.main = tk.lit;
      } else {
        int kind = st.Apply(tk.len, tk.dist);
        if (kind == 0) {
          s.main = kSymbolRepeatLast;
        } else if (kind <= 4) {
          s.main = uint16_t(kSymbolRepeatDistance + kind - 1);
          uint32_t v = tk.len - 2;
          int ls = slots.lengthSlot[v];
          s.sub = uint8_t(ls);
          s.bits2 = kLengthBits[ls];
          s.extra2 = v - kLengthBase[ls];
          freq[kRepeatLengthLengthsAt + ls]++;
        } else if (kind == 5) {
          int k = 0;
          while (k < 7 && tk.dist > uint32_t(kShortDistanceBase[k + 1])) k++;
          s.main = uint16_t(kSymbolShortDistance + k);
          s.bits1 = kShortDistanceBits[k];
          s.extra1 = tk.dist - 1 - kShortDistanceBase[k];
        } else {
          uint32_t v = tk.len - 3 - LengthCorrection(tk.dist);
          int ls = slots.lengthSlot[v];
          s.main = uint16_t(kSymbolMatch + ls);
          s.bits1 = kLengthBits[ls];
          s.extra1 = v - kLengthBase[ls];
          int ds = slots.DistanceSlot(tk.dist);
          uint32_t dv = tk.dist - 1 - slots.base[ds];
          s.sub = uint8_t(ds);
          freq[kDistanceLengthsAt + ds]++;
          int b = slots.bits[ds];
          if (ds <= 9) {
            s.bits2 = uint8_t(b);
            s.extra2 = dv;
          } else {
            s.bits2 = uint8_t(b - 4);
            s.extra2 = dv >> 4;
            uint32_t low = dv & 15;
            if (repeatsLeft > 0) {
              repeatsLeft--;
            } else {
              bool run = low == lowPrev && farIdx + 16 <= farLows.size();
              for (size_t j = farIdx; run && j < farIdx + 16; j++) run = farLows[j] == low;
              if (run) {
                s.low = 16;
                repeatsLeft = 15;
              } else {
                s.low = uint8_t(low);
                lowPrev = low;
              }
              freq[kLowDistanceLengthsAt + s.low]++;
            }
            farIdx++;
          }
        }
      }
      freq[s.main]++;
      syms.push_back(s);
    }
    freq[kSymbolEndOfBlock]++;  // the block's closing symbol
    endLowPrev_ = lowPrev;
  }
  uint32_t endLowPrev_ = 0;

  static uint64_t SymbolBits(const uint32_t* freq, const uint8_t* lens, bool* missing) {
    uint64_t bits = 0;
    for (int i = 0; i < int(kTableLengths); i++) {
      if (freq[i] == 0) continue;
      if (lens[i] == 0) *missing = true;
      bits += uint64_t(freq[i]) * lens[i];
    }
    return bits;
  }

  // Pre-code symbols of a table set: (symbol, extra bits, extra value).
  struct PreSym {
    uint8_t sym, bits;
    uint8_t value;
  };
  static void TableSymbols(const uint8_t* lens, const uint8_t* base, std::vector<PreSym>& out) {
    out.clear();
    int i = 0;
    while (i < int(kTableLengths)) {
      int run0 = 0;
      while (i + run0 < int(kTableLengths) && lens[i + run0] == 0 && run0 < 138) run0++;
      if (run0 >= 3) {
        if (run0 <= 10) out.push_back(PreSym{18, 3, uint8_t(run0 - 3)});
        else out.push_back(PreSym{19, 7, uint8_t(run0 - 11)});
        i += run0;
        continue;
      }
      if (i > 0) {
        int runRep = 0;
        while (i + runRep < int(kTableLengths) && lens[i + runRep] == lens[i - 1] && runRep < 138) runRep++;
        // A repeat only helps where the plain delta symbols would not all be 0 anyway.
        bool plainZero = true;
        for (int j = 0; j < runRep && plainZero; j++) plainZero = lens[i + j] == base[i + j];
        if (runRep >= 3 && !plainZero) {
          if (runRep <= 10) out.push_back(PreSym{16, 3, uint8_t(runRep - 3)});
          else out.push_back(PreSym{17, 7, uint8_t(runRep - 11)});
          i += runRep;
          continue;
        }
      }
      out.push_back(PreSym{uint8_t((lens[i] - base[i]) & 15), 0, 0});
      i++;
    }
  }

  // Bits of a table set (after the byte alignment), or the set written when w is given.
  uint64_t TableSet(const uint8_t* lens, bool delta, LzBitWriter* w) {
    static const uint8_t zeros[kTableLengths] = {};
    const uint8_t* base = delta ? lengths : zeros;
    std::vector<PreSym> ps;
    TableSymbols(lens, base, ps);
    uint32_t pf[20] = {};
    for (const PreSym& p : ps) pf[p.sym]++;
    uint8_t pl[20];
    BuildLimitedLengths(pf, 20, 15, pl);
    uint32_t pc[20];
    BuildCanonicalCodes(pl, 20, pc);
    uint64_t bits = 2;
    if (w) {
      w->Put(0, 1);  // LZ block
      w->Put(delta ? 1 : 0, 1);
    }
    for (int i = 0; i < 20;) {
      if (pl[i] == 0) {
        int run = 0;
        while (i + run < 20 && pl[i + run] == 0 && run < 17) run++;
        if (run >= 3) {
          if (w) {
            w->Put(15, 4);
            w->Put(uint32_t(run - 2), 4);
          }
          bits += 8;
          i += run;
          continue;
        }
      }
      if (pl[i] == 15) {
        if (w) {
          w->Put(15, 4);
          w->Put(0, 4);
        }
        bits += 8;
      } else {
        if (w) w->Put(pl[i], 4);
        bits += 4;
      }
      i++;
    }
    for (const PreSym& p : ps) {
      if (w) {
        w->Put(pc[p.sym], pl[p.sym]);
        w->Put(p.value, p.bits);
      }
      bits += pl[p.sym] + p.bits;
    }
    return bits;
  }

  void WriteSymbols(LzBitWriter& w) {
    const uint32_t* cMain = codes;
    const uint8_t* lMain = lengths;
    for (const Sym& s : syms) {
      w.Put(cMain[s.main], lMain[s.main]);
      if (s.main < kSymbolEndOfBlock || s.main == kSymbolRepeatLast) continue;
      if (s.main == kSymbolFilter) {
        for (uint8_t b : records[s.extra1]) w.Put(b, 8);
        continue;
      }
      if (s.main >= kSymbolMatch) {
        w.Put(s.extra1, s.bits1);
        w.Put(codes[kDistanceLengthsAt + s.sub], lengths[kDistanceLengthsAt + s.sub]);
        w.Put(s.extra2, s.bits2);
        if (s.low != 0xFF)
          w.Put(codes[kLowDistanceLengthsAt + s.low], lengths[kLowDistanceLengthsAt + s.low]);
      } else if (s.main >= kSymbolShortDistance) {
        w.Put(s.extra1, s.bits1);
      } else {
        w.Put(codes[kRepeatLengthLengthsAt + s.sub], lengths[kRepeatLengthLengthsAt + s.sub]);
        w.Put(s.extra2, s.bits2);
      }
    }
  }

  // Writes the pending tokens as one block. fileEnd: close the file after it.
  void FlushBlock(LzBitWriter& w, bool fileEnd, bool fileWasLarge) {
    Reparse();
    uint32_t freq[kTableLengths];
    ToSymbols(true, freq);
    uint8_t newLens[kTableLengths];
    for (const LzTablePart& t : kLzTableParts)
      BuildLimitedLengths(freq + t.at, int(t.symbols), 15, newLens + t.at);
    bool missing = false;
    uint64_t newBits = SymbolBits(freq, newLens, &missing);
    uint64_t plainTable = TableSet(newLens, false, nullptr);
    uint64_t deltaTable = TableSet(newLens, true, nullptr);
    bool delta = deltaTable < plainTable;
    uint64_t costNew = newBits + std::min(plainTable, deltaTable) + 4 + (tablesPresent ? 1 : 0);

    bool keep = false;
    if (tablesPresent) {
      // Keeping the tables continues the low-distance state; recount with it.
      uint32_t keepFreq[kTableLengths];
      ToSymbols(false, keepFreq);
      bool miss = false;
      uint64_t keepBits = SymbolBits(keepFreq, lengths, &miss);
      // The closing symbol that keeping saves.
      uint64_t closing = endPending ? lengths[kSymbolEndOfBlock] : 0;
      if (!miss && keepBits < costNew + closing) keep = true;
      else ToSymbols(true, freq);
    }

    if (!keep) {
      if (endPending || tablesPresent) {
        // Close the running block (or begin a solid file) with "new tables follow".
        w.Put(codes[kSymbolEndOfBlock], lengths[kSymbolEndOfBlock]);
        w.Put(1, 1);
      }
      w.AlignToByte();
      TableSet(newLens, delta, &w);
      memcpy(lengths, newLens, sizeof(lengths));
      for (const LzTablePart& t : kLzTableParts)
        BuildCanonicalCodes(lengths + t.at, int(t.symbols), codes + t.at);
      tablesPresent = true;
      cost.From(lengths, freq);
    } else if (optimal) {
      cost.From(lengths, freq);  // the next block's first parse is priced by the tables kept
    }
    WriteSymbols(w);
    prevLowOffset = endLowPrev_;
    blockState = parseState;
    tokens.clear();
    records.clear();
    endPending = true;
    if (fileEnd) {
      // End of file: 00 keeps the tables for the next solid file, 01 asks for a new set.
      w.Put(codes[kSymbolEndOfBlock], lengths[kSymbolEndOfBlock]);
      w.Put(0, 1);
      bool newTablesNext = fileWasLarge;
      w.Put(newTablesNext ? 1 : 0, 1);
      tablesPresent = !newTablesNext;
      endPending = false;
      w.AlignToByte();
    }
  }

  // Appends up to size bytes of input behind the buffered ones (keeping one window of
  // history before the parse position); returns how many.
  size_t Append(const uint8_t* data, size_t size) {
    // The optimal parse reads its block again: one window before the block's start stays.
    size_t keepFrom = blockStart.valid ? blockStart.idx : parseIdx;
    if (kBufferSize - bufLen < size && keepFrom > kWindowSize) {
      size_t shift = keepFrom - kWindowSize;
      memmove(buf.data(), buf.data() + shift, bufLen - shift);
      bufLen -= shift;
      parseIdx -= shift;
      hashedIdx -= std::min(hashedIdx, shift);
      bufBase += uint32_t(shift);
      if (blockStart.valid) blockStart.idx -= shift;
    }
    size_t n = std::min(size, kBufferSize - bufLen);
    memcpy(buf.data() + bufLen, data, n);
    bufLen += n;
    return n;
  }

  void AddHistory(const uint8_t* data, size_t size, bool solid) {
    if (!solid) ResetStream();
    for (size_t done = 0; done < size;) {
      size_t n = Append(data + done, size - done);
      done += n;
      HashUpTo(bufLen);
      streamOffset += bufLen - parseIdx;
      parseIdx = bufLen;
    }
    tablesPresent = false;
    endPending = false;
  }

  // A file in pieces: Begin, Filters and Feed as its bytes come, End. Fed at once, a file
  // is parsed as fed in any pieces of the same sizes: only a full buffer makes Feed parse.
  LzBitWriter writer;  // its target is the out of each call
  uint64_t fileBytes = 0;

  void Begin(bool solid) {
    if (!solid) ResetStream();
    // Prices learnt from the previous file's tables say little about this one (a small file
    // leaves most symbols unpriced, which would steer the parse to literals).
    else cost.Defaults();
    fileFilters.clear();
    nextFilter = 0;
    fileStart = streamOffset;
    fileBytes = 0;
  }

  // Filter blocks of the bytes about to be fed (file offsets, in order).
  void Filters(const std::vector<FilterBlock>& blocks) {
    fileFilters.insert(fileFilters.end(), blocks.begin(), blocks.end());
  }

  void Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    writer.Target(out);
    fileBytes += size;
    if (size == 0) return;
    for (size_t inPos = 0;;) {
      inPos += Append(data + inPos, size - inPos);
      if (inPos == size) return;
      // The buffer is full: parse what the lookahead allows, to make room.
      size_t end = bufLen > kLookahead ? bufLen - kLookahead : 0;
      if (parseIdx < end) Parse(end);
      if (BlockFull()) FlushBlock(writer, false, false);
    }
  }

  void End(bool switchOut, std::vector<uint8_t>& out) {
    writer.Target(out);
    for (;;) {
      if (parseIdx < bufLen) Parse(bufLen);
      if (BlockFull()) FlushBlock(writer, false, false);
      else if (parseIdx >= bufLen) break;
    }
    Reparse();  // while the file's filter records can still be placed again
    fileFilters.clear();
    if (!switchOut) {
      FlushBlock(writer, true, fileBytes >= (uint64_t(1) << 18));
      return;
    }
    // A PPM block follows: close with "new tables follow"; its header starts at the next
    // byte boundary.
    FlushBlock(writer, false, false);
    writer.Put(codes[kSymbolEndOfBlock], lengths[kSymbolEndOfBlock]);
    writer.Put(1, 1);
    writer.AlignToByte();
    tablesPresent = false;
    endPending = false;
  }

  void EncodeFile(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out,
                  bool switchOut = false, const std::vector<FilterBlock>* filters = nullptr) {
    Begin(solid);
    if (filters) Filters(*filters);
    Feed(data, size, out);
    End(switchOut, out);
  }
};

LzEncoder::LzEncoder(int level) : impl_(new Impl(level)) {}
LzEncoder::~LzEncoder() { delete impl_; }
void LzEncoder::Begin(bool solid) { impl_->Begin(solid); }
void LzEncoder::Filters(const std::vector<FilterBlock>& blocks) { impl_->Filters(blocks); }
void LzEncoder::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  impl_->Feed(data, size, out);
}
void LzEncoder::End(bool switchOut, std::vector<uint8_t>& out) { impl_->End(switchOut, out); }
void LzEncoder::EncodeFile(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out) {
  impl_->EncodeFile(data, size, solid, out);
}
void LzEncoder::EncodeFile(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out,
                           const std::vector<FilterBlock>& filters, bool switchOut) {
  impl_->EncodeFile(data, size, solid, out, switchOut, &filters);
}
void LzEncoder::EncodePart(const uint8_t* data, size_t size, bool solid, bool switchOut,
                           std::vector<uint8_t>& out) {
  impl_->EncodeFile(data, size, solid, out, switchOut);
}
void LzEncoder::AddHistory(const uint8_t* data, size_t size, bool solid) {
  impl_->AddHistory(data, size, solid);
}
void LzEncoder::Mark() { impl_->Mark(); }
bool LzEncoder::Rewind() { return impl_->Rewind(); }
bool LzEncoder::TablesPresent() const { return impl_->tablesPresent; }
void LzEncoder::Checkpoint(int slot) { impl_->Checkpoint(impl_->mirrors[slot & 1]); }
void LzEncoder::Rollback(int slot) { impl_->Rollback(impl_->mirrors[slot & 1]); }
std::vector<uint8_t> LzEncoder::FilterRecord(const FilterBlock& block, uint32_t start) {
  return impl_->RecordFor(block, start);
}
void LzEncoder::CodedByPpm() {
  impl_->tablesPresent = false;
  impl_->endPending = false;
}
