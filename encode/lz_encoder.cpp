// The LZ compressor of the version 2.9 method: the driver. It keeps the input in a buffer
// that holds one window of history before the parse position, enters positions into the
// match finder of its level (hash chains, LzMatchFinder, for the greedy and lazy parse of
// LzLazyParser; binary trees, LzTreeFinder, for the optimal parse of LzOptimalParser, each
// block parsed, priced by the tables that parse gives, and parsed again), places the
// filter records ahead of their blocks, hands each full block to LzBlockWriter and keeps
// the checkpoints that trials return to.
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
#include "encode/lz_block_writer.h"
#include "encode/lz_huffman.h"
#include "encode/lz_lazy_parser.h"
#include "encode/lz_levels.h"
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

}  // namespace

struct LzEncoder::Impl final : LzMatchSource {
  LzLevel level;

  // Sliding input: buf[0..bufLen) holds stream bytes from absolute position bufBase on.
  std::vector<uint8_t> buf;
  size_t bufLen = 0;
  uint32_t bufBase = 0;
  size_t parseIdx = 0;        // next byte to parse
  uint64_t streamOffset = 0;  // bytes of the current solid stream before parseIdx
  LzMatchFinder mf;      // the greedy and lazy levels' hash chains
  uint32_t clearedAt = 0;  // bufBase when mf was last cleared
  static constexpr uint32_t kClearAfter = uint32_t(1) << 31;
  size_t hashedIdx = 0;  // positions below this are in the hash tables (or the trees)
  std::unique_ptr<LzTreeFinder> tree;  // the optimal level's
  std::unique_ptr<LzLazyParser> lazy;  // the other levels'

  // The decoder's view: its distance state after the tokens parsed so far and at the start
  // of the pending block, and the tables (in the block writer).
  CoderState parseState;
  CoderState blockState;
  LzBlockWriter blocks;

  CostModel cost;
  std::vector<LzToken> tokens;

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

  // The decoder's view and the prices, for trials (LzEncoder::Checkpoint).
  struct Mirror {
    CoderState parseState, blockState;
    LzBlockWriter::Tables tables;
    CostModel cost;
    int definitionOf[8];
    int definitionCount;
  } mirrors[3];

  void Checkpoint(Mirror& m) const {
    m.parseState = parseState;
    m.blockState = blockState;
    m.tables = blocks.tables;
    m.cost = cost;
    memcpy(m.definitionOf, definitionOf, sizeof(definitionOf));
    m.definitionCount = definitionCount;
  }
  void Rollback(const Mirror& m) {
    parseState = m.parseState;
    blockState = m.blockState;
    blocks.tables = m.tables;
    cost = m.cost;
    memcpy(definitionOf, m.definitionOf, sizeof(definitionOf));
    definitionCount = m.definitionCount;
  }

  explicit Impl(int lvl) {
    if (lvl < 1) lvl = 1;
    if (lvl > 5) lvl = 5;
    level = kLzLevels[lvl - 1];
    if (level.strategy == LzStrategy::Optimal) {
      optimal.reset(new LzOptimalParser(level.treeNice, 4096));
      tree.reset(new LzTreeFinder(level.treeNice, level.treeDepth));
    } else {
      lazy.reset(new LzLazyParser(level));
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
    blocks.Reset();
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
      tokens.push_back(LzToken{uint32_t(records.size()), 0, 0});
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

  // Parses from parseIdx up to end (exclusive) or until the block is full.
  void Parse(size_t end) {
    if (optimal) return ParseOptimal(end);
    while (parseIdx < end && tokens.size() < level.blockTokens) {
      EmitDueRecords();
      const LzLazyStep step = lazy->Step(
          LzParseInput{buf.data(), parseIdx, end, bufLen, streamOffset}, cost, parseState, *this);
      for (int i = 0; i < step.literals; i++) {
        tokens.push_back(LzToken{0, 0, buf[parseIdx]});
        parseIdx++;
        streamOffset++;
      }
      const LzStep& s = step.match;
      if (s.len == 0) continue;
      tokens.push_back(LzToken{s.dist, uint16_t(s.len), 0});
      parseState.Apply(s.len, s.dist);
      if (level.insertInside || s.len <= 16) HashUpTo(parseIdx + s.len);
      else hashedIdx = std::max(hashedIdx, parseIdx + s.len);
      parseIdx += s.len;
      streamOffset += s.len;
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

  // The lazy parser's source: the chains entered up to a position, and the chains' matches
  // there, each handed to visit as the walk finds it (for positions with at least 2 bytes
  // and 1 byte of history).
  void Reach(size_t idx) { HashUpTo(idx); }
  template <class Visit>
  void VisitMatches(size_t idx, uint64_t offset, Visit&& visit) {
    uint32_t avail = uint32_t(std::min<size_t>(bufLen - idx, kLzMaxLength));
    uint32_t maxBack = uint32_t(std::min<uint64_t>(kMaxDistance, offset));
    mf.Walk(buf.data() + idx, bufBase + uint32_t(idx), avail, maxBack, level.chainDepth,
            level.niceLength, visit);
  }

  // The trees' matches at idx (the optimal parse).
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

  bool ShortMatch(size_t idx, uint64_t offset, LzMatch* match) override {
    uint32_t maxBack = uint32_t(std::min<uint64_t>(kMaxDistance, offset));
    return mf.Short(buf.data() + idx, bufBase + uint32_t(idx), maxBack, *match);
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
        tokens.push_back(LzToken{0, 0, buf[parseIdx]});
      } else {
        tokens.push_back(LzToken{s.dist, uint16_t(s.len), 0});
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
      blocks.Count(tokens, blockState, freq);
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

  // Writes the pending tokens as one block. fileEnd: close the file after it.
  void FlushBlock(LzBitWriter& w, bool fileEnd, bool fileWasLarge) {
    Reparse();
    blocks.Write(w, tokens, records, blockState, cost, optimal != nullptr, fileEnd, fileWasLarge);
    blockState = parseState;
    tokens.clear();
    records.clear();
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
    blocks.Forget();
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
    blocks.CloseForPpm(writer);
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
bool LzEncoder::TablesPresent() const { return impl_->blocks.tables.present; }
void LzEncoder::Checkpoint(int slot) { impl_->Checkpoint(impl_->mirrors[slot % 3]); }
void LzEncoder::Rollback(int slot) { impl_->Rollback(impl_->mirrors[slot % 3]); }
std::vector<uint8_t> LzEncoder::FilterRecord(const FilterBlock& block, uint32_t start) {
  return impl_->RecordFor(block, start);
}
void LzEncoder::CodedByPpm() { impl_->blocks.Forget(); }
