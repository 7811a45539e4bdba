// Canonical Huffman decode tables of the LZ decoder. Codes are assigned shortest first and,
// within one length, in increasing symbol order; lengths are 0..15 (0: symbol absent).
//
// Two decoders give the same symbol and consume the same bits for every input:
//  - decodeSymbolReference: the compact method over the 15 limits (binary search);
//  - decodeSymbol: a direct lookup of the next kQuickBits bits for short codes, falling
//    back to the limit search for longer ones.
#pragma once
#include "core/base.h"
#include "unpack/bit_reader.h"

constexpr uint32 kQuickBits = 10;
constexpr uint32 kMaxHuffmanSymbols = 299;

struct HuffmanTable {
  uint32 symbolCount = 0;
  uint32 limit[16] = {};
  uint32 firstIndex[16] = {};
  uint32 symbols[kMaxHuffmanSymbols] = {};
  // Quick table: entry = (symbol << 4) | code length for codes of up to kQuickBits bits;
  // 0 for prefixes of longer codes.
  uint32 quick[1u << kQuickBits] = {};
};

// count is at most kMaxHuffmanSymbols (larger counts are cut). The table is built for any
// lengths; the result is false when they over-fill the code (more codes of some length
// than the shorter ones leave room for), which no encoder writes.
bool buildHuffmanTable(const uint8* lengths, uint32 count, HuffmanTable& table);

// Length and index for a 16-bit peek: the lookup-free method.
inline uint32 huffmanCodeLength(const HuffmanTable& t, uint32 v) {
  // Smallest k in 1..14 with v < limit[k], else 15; binary search starting at limit[8].
  uint32 len;
  if (v < t.limit[8]) {
    if (v < t.limit[4]) {
      if (v < t.limit[2]) len = v < t.limit[1] ? 1 : 2;
      else len = v < t.limit[3] ? 3 : 4;
    } else {
      if (v < t.limit[6]) len = v < t.limit[5] ? 5 : 6;
      else len = v < t.limit[7] ? 7 : 8;
    }
  } else {
    if (v < t.limit[12]) {
      if (v < t.limit[10]) len = v < t.limit[9] ? 9 : 10;
      else len = v < t.limit[11] ? 11 : 12;
    } else {
      if (v < t.limit[14]) len = v < t.limit[13] ? 13 : 14;
      else len = 15;
    }
  }
  return len;
}

inline uint32 huffmanSymbolAt(const HuffmanTable& t, uint32 v, uint32 len) {
  uint32 i = t.firstIndex[len] + ((v - t.limit[len - 1]) >> (16 - len));
  if (i >= t.symbolCount) i = 0;
  return t.symbols[i];
}

inline uint32 decodeSymbolReference(BitReader& in, const HuffmanTable& t) {
  uint32 v = in.peek16() & 0xFFFE;
  uint32 len = huffmanCodeLength(t, v);
  in.skipBits(len);
  return huffmanSymbolAt(t, v, len);
}

inline uint32 decodeSymbol(BitReader& in, const HuffmanTable& t) {
  uint32 v = in.peek16();
  uint32 e = t.quick[v >> (16 - kQuickBits)];
  if (e != 0) {
    in.skipBits(e & 15);
    return e >> 4;
  }
  return decodeSymbolReference(in, t);
}
