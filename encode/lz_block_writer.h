// LzBlockWriter: the LZ compressor's blocks on the way out: tokens to symbols with their
// extra fields, the choice between keeping the tables in force and sending a new set
// (delta coded against the set in force where that is shorter), the table set and the
// symbols in bits.
#pragma once
#include <stdint.h>
#include <vector>

#include "codec/lz_alphabet.h"
#include "encode/lz_bit_writer.h"
#include "encode/lz_model.h"

// One parsed token: a literal (dist 0), a match (len and dist), or with len 0 and dist set
// the filter record of that number (its index + 1 among the block's records).
struct LzToken {
  uint32_t dist;
  uint16_t len;
  uint8_t lit;
};

class LzBlockWriter {
 public:
  // What the decoder knows of the tables; the coder's checkpoints keep a copy.
  struct Tables {
    uint8_t lengths[kTableLengths];  // the set in force
    uint32_t codes[kTableLengths];
    bool present;     // a set is in force
    bool endPending;  // a block was written whose closing symbol is not out yet
    uint32_t prevLowOffset;  // the low-distance repeat state at the block's start
    uint32_t endLowPrev;     // and at the end of the symbols last made
  };

  LzBlockWriter() { Reset(); }
  // A new stream: no tables, nothing open.
  void Reset();
  // The bytes coded since came from PPM blocks: the next LZ block sends a table set.
  void Forget() {
    tables.present = false;
    tables.endPending = false;
  }
  // The symbol counts of tokens coded from the decoder state `from` in a block that starts
  // with a table set (the counts that price a parse again).
  void Count(const std::vector<LzToken>& tokens, const CoderState& from, uint32_t* freq) {
    ToSymbols(tokens, from, true, freq);
  }
  // Writes tokens, coded from the decoder state `from`, as one block, with the table set
  // that costs fewer bits in all. cost learns the set sent (and with priceKept the set
  // kept). fileEnd closes the file after the block: a file of fileWasLarge asks for a new
  // set in the next one.
  void Write(LzBitWriter& w, const std::vector<LzToken>& tokens,
             const std::vector<std::vector<uint8_t>>& records, const CoderState& from,
             CostModel& cost, bool priceKept, bool fileEnd, bool fileWasLarge);
  // Closes the block before a PPM block: "new tables follow", at a byte boundary.
  void CloseForPpm(LzBitWriter& w);

  Tables tables;

 private:
  // One coded symbol with its extra fields, in stream order.
  struct Sym {
    uint16_t main;
    uint8_t sub;    // distance slot (new match) or repeat-length slot; 0xFF none
    uint8_t low;    // low-distance symbol 0..16; 0xFF none
    uint8_t bits1;  // extra bits after the main symbol (length bits or short-distance bits)
    uint8_t bits2;  // extra bits after the sub symbol
    uint32_t extra1;
    uint32_t extra2;
  };
  // Pre-code symbols of a table set: (symbol, extra bits, extra value).
  struct PreSym {
    uint8_t sym, bits;
    uint8_t value;
  };
  void ToSymbols(const std::vector<LzToken>& tokens, const CoderState& from, bool resetLow,
                 uint32_t* freq);
  static uint64_t SymbolBits(const uint32_t* freq, const uint8_t* lens, bool* missing);
  static void TableSymbols(const uint8_t* lens, const uint8_t* base, std::vector<PreSym>& out);
  uint64_t TableSet(const uint8_t* lens, bool delta, LzBitWriter* w);
  void WriteSymbols(LzBitWriter& w, const std::vector<std::vector<uint8_t>>& records);

  const Slots& slots_ = SlotTables();
  std::vector<Sym> syms_;
};
