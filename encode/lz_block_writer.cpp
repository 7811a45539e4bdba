// LzBlockWriter: tokens to symbols, the table choice, the tables and symbols in bits.
#include "encode/lz_block_writer.h"

#include <string.h>

#include <algorithm>

#include "encode/lz_huffman.h"

// With no tables present and no block pending, the next Write sends a full table set and no
// closing symbol in front of it.
void LzBlockWriter::Reset() {
  tables.prevLowOffset = 0;
  tables.endLowPrev = 0;
  tables.present = false;
  memset(tables.lengths, 0, sizeof(tables.lengths));
  tables.endPending = false;
}

// Converts tokens to symbols from the decoder state `from`; resetLow tells whether the
// block starts with a table set (which clears the low-distance repeat state).
void LzBlockWriter::ToSymbols(const std::vector<LzToken>& tokens, const CoderState& from,
                              bool resetLow, uint32_t* freq) {
  memset(freq, 0, sizeof(uint32_t) * kTableLengths);
  syms_.clear();
  CoderState st = from;
  // When tables are kept, the low-distance repeat state continues from the last block's final low
  // part, not from 0.
  uint32_t lowPrev = resetLow ? 0 : tables.prevLowOffset;
  // Low parts of the far new matches, for the repeat code: 16 is used when the next 16
  // far matches of this block all share the previous low part.
  std::vector<uint32_t> farLows;
  {
    // This pre-pass runs Apply on a copy of the start state, so farLows lists, in token order, the
    // low parts the main loop will meet at its far new matches. farIdx keeps the two in step.
    CoderState t = from;
    for (const LzToken& tk : tokens) {
      if (tk.len == 0) continue;
      if (t.Apply(tk.len, tk.dist) == 6 && slots_.DistanceSlot(tk.dist) > 9)
        farLows.push_back((tk.dist - 1) & 15);
    }
  }
  size_t farIdx = 0;
  int repeatsLeft = 0;
  for (size_t i = 0; i < tokens.size(); i++) {
    const LzToken& tk = tokens[i];
    Sym s{0, 0xFF, 0xFF, 0, 0, 0, 0};
    // A token with zero length and a nonzero dist stands for filter record dist - 1; WriteSymbols
    // sends that record's bytes right after the symbol.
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
        int ls = slots_.lengthSlot[v];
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
        int ls = slots_.lengthSlot[v];
        s.main = uint16_t(kSymbolMatch + ls);
        s.bits1 = kLengthBits[ls];
        s.extra1 = v - kLengthBase[ls];
        int ds = slots_.DistanceSlot(tk.dist);
        uint32_t dv = tk.dist - 1 - slots_.base[ds];
        s.sub = uint8_t(ds);
        freq[kDistanceLengthsAt + ds]++;
        int b = slots_.bits[ds];
        // Slots above 9 split the offset: the upper bits - 4 bits go out raw, and the low 4 go
        // through the low-distance table.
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
            // Symbol 16 stands for the previous low part repeated over this match and the next 15
            // far matches. For example, lowPrev 5 followed by sixteen far lows of 5 gives symbol
            // 16 once, and then 15 matches with no low symbol at all (low stays 0xFF).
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
    syms_.push_back(s);
  }
  // The frequencies count one end-of-block symbol, so that it always gets a code length.
  freq[kSymbolEndOfBlock]++;  // the block's closing symbol
  tables.endLowPrev = lowPrev;
}
// missing reports a used symbol that has length 0, meaning these lengths cannot code the block.
uint64_t LzBlockWriter::SymbolBits(const uint32_t* freq, const uint8_t* lens, bool* missing) {
  uint64_t bits = 0;
  for (int i = 0; i < int(kTableLengths); i++) {
    if (freq[i] == 0) continue;
    if (lens[i] == 0) *missing = true;
    bits += uint64_t(freq[i]) * lens[i];
  }
  return bits;
}

// Each length becomes pre-symbol (length - base) mod 16. Symbols 18 and 19 code runs of 3 to 10 or
// 11 to 138 zeros, and 16 and 17 code runs of the previous length. For example, 12 zeros become 19
// with value 1. In delta mode base holds the current lengths, so an unchanged length codes as 0.
void LzBlockWriter::TableSymbols(const uint8_t* lens, const uint8_t* base,
                                 std::vector<PreSym>& out) {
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
uint64_t LzBlockWriter::TableSet(const uint8_t* lens, bool delta, LzBitWriter* w) {
  static const uint8_t zeros[kTableLengths] = {};
  const uint8_t* base = delta ? tables.lengths : zeros;
  std::vector<PreSym> ps;
  TableSymbols(lens, base, ps);
  uint32_t pf[20] = {};
  for (const PreSym& p : ps) pf[p.sym]++;
  uint8_t pl[20];
  BuildLimitedLengths(pf, 20, 15, pl);
  uint32_t pc[20];
  BuildCanonicalCodes(pl, 20, pc);
  // The first two bits are the block-type bit and the delta flag.
  uint64_t bits = 2;
  if (w) {
    w->Put(0, 1);  // LZ block
    w->Put(delta ? 1 : 0, 1);
  }
  // Each of the 20 pre-code lengths takes 4 bits. Length 15 is escaped as 15 followed by 0, and 3
  // to 17 zeros become 15 followed by run - 2. For example, 17 zeros give 15 and 15.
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

void LzBlockWriter::WriteSymbols(LzBitWriter& w, const std::vector<std::vector<uint8_t>>& records) {
  const uint32_t* codes = tables.codes;
  const uint8_t* lengths = tables.lengths;
  for (const Sym& s : syms_) {
    w.Put(codes[s.main], lengths[s.main]);
    // Literals, which lie below the end-of-block symbol, and the repeat-last symbol carry nothing
    // after their code.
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

void LzBlockWriter::Write(LzBitWriter& w, const std::vector<LzToken>& tokens,
                          const std::vector<std::vector<uint8_t>>& records,
                          const CoderState& from, CostModel& cost, bool priceKept, bool fileEnd,
                          bool fileWasLarge) {
  uint8_t* lengths = tables.lengths;
  uint32_t* codes = tables.codes;
  uint32_t freq[kTableLengths];
  ToSymbols(tokens, from, true, freq);
  uint8_t newLens[kTableLengths];
  for (const LzTablePart& t : kLzTableParts)
    BuildLimitedLengths(freq + t.at, int(t.symbols), 15, newLens + t.at);
  bool missing = false;
  uint64_t newBits = SymbolBits(freq, newLens, &missing);
  uint64_t plainTable = TableSet(newLens, false, nullptr);
  uint64_t deltaTable = TableSet(newLens, true, nullptr);
  bool delta = deltaTable < plainTable;
  // The cost of new tables is the symbol bits under the new lengths plus the cheaper of the plain
  // and delta table sets.
  uint64_t costNew = newBits + std::min(plainTable, deltaTable) + 4 + (tables.present ? 1 : 0);

  bool keep = false;
  if (tables.present) {
    // Keeping the tables continues the low-distance state; recount with it.
    uint32_t keepFreq[kTableLengths];
    ToSymbols(tokens, from, false, keepFreq);
    bool miss = false;
    uint64_t keepBits = SymbolBits(keepFreq, lengths, &miss);
    // The closing symbol that keeping saves.
    uint64_t closing = tables.endPending ? lengths[kSymbolEndOfBlock] : 0;
    // Keeping must code every symbol and must beat new tables together with the closing symbol
    // that new tables would need. Otherwise ToSymbols runs again with the reset state, because the
    // keep trial overwrote syms_ and endLowPrev.
    if (!miss && keepBits < costNew + closing) keep = true;
    else ToSymbols(tokens, from, true, freq);
  }

  if (!keep) {
    // A running block, or tables kept from a previous file, is closed with the end symbol and bit
    // 1 before the new set.
    if (tables.endPending || tables.present) {
      // Close the running block (or begin a solid file) with "new tables follow".
      w.Put(codes[kSymbolEndOfBlock], lengths[kSymbolEndOfBlock]);
      w.Put(1, 1);
    }
    w.AlignToByte();
    TableSet(newLens, delta, &w);
    memcpy(lengths, newLens, sizeof(tables.lengths));
    for (const LzTablePart& t : kLzTableParts)
      BuildCanonicalCodes(lengths + t.at, int(t.symbols), codes + t.at);
    tables.present = true;
    // The tables just written price the next block's parse.
    cost.From(lengths, freq);
  } else if (priceKept) {
    cost.From(lengths, freq);  // the next block's first parse is priced by the tables kept
  }
  WriteSymbols(w, records);
  // Carrying the last low part forward lets a following block that keeps these tables continue the
  // repeat state.
  tables.prevLowOffset = tables.endLowPrev;
  tables.endPending = true;
  if (fileEnd) {
    // End of file: 00 keeps the tables for the next solid file, 01 asks for a new set.
    w.Put(codes[kSymbolEndOfBlock], lengths[kSymbolEndOfBlock]);
    w.Put(0, 1);
    // After a large file the next Write finds no tables present and no block pending, so it sends
    // a fresh set without a closing symbol.
    bool newTablesNext = fileWasLarge;
    w.Put(newTablesNext ? 1 : 0, 1);
    tables.present = !newTablesNext;
    tables.endPending = false;
    w.AlignToByte();
  }
}

// Ends the running block with the end symbol and bit 1, the same as before a new table set, then
// pads to a byte.
void LzBlockWriter::CloseForPpm(LzBitWriter& w) {
  w.Put(tables.codes[kSymbolEndOfBlock], tables.lengths[kSymbolEndOfBlock]);
  w.Put(1, 1);
  w.AlignToByte();
  Forget();
}
