#include "unpack/huffman.h"
#include <string.h>
#include "core/zop_assert.h"

bool buildHuffmanTable(const uint8* lengths, uint32 count, HuffmanTable& t) {
  if (count > kMaxHuffmanSymbols) count = kMaxHuffmanSymbols;
  uint32 lengthCount[16] = {};
  for (uint32 i = 0; i < count; i++) lengthCount[lengths[i] & 15]++;
  memset(t.symbols, 0, sizeof(t.symbols));
  lengthCount[0] = 0;
  t.limit[0] = 0;
  t.firstIndex[0] = 0;
  uint32 n = 0;
  for (uint32 k = 1; k <= 15; k++) {
    n = 2 * (n + lengthCount[k]);
    uint32 m = n << (15 - k);
    t.limit[k] = m > 0xFFFF ? 0xFFFF : m;
    t.firstIndex[k] = t.firstIndex[k - 1] + lengthCount[k - 1];
  }
  // n is now the sum of 2^(16 - length) over the codes: the lengths fit when it is at most
  // 2^16 (and fill the code when it is exactly that).
  const bool fits = n <= 0x10000;
  uint32 next[16];
  memcpy(next, t.firstIndex, sizeof(next));
  for (uint32 i = 0; i < count; i++) {
    uint32 len = lengths[i] & 15;
    if (len != 0) t.symbols[next[len]++] = i;
  }
  t.symbolCount = count;

  // Quick table. Every limit[k] with k <= kQuickBits is a multiple of 2^(16-k) (or the cap
  // 0xFFFF, which no peek with its lowest bit cleared reaches), so all peeks that share their
  // top kQuickBits bits get the same length and, when it is at most kQuickBits, the same
  // symbol: evaluate the lookup-free method once per prefix. The limits never decrease
  // (each is the previous one's code count, doubled, plus this length's, capped at 0xFFFF),
  // so over increasing prefixes the length only grows: one walk finds the smallest k in
  // 1..14 with v < limit[k] (else 15) for all of them, as huffmanCodeLength does.
  const uint32 shift = 16 - kQuickBits;
  uint32 len = 1;
  for (uint32 p = 0; p < (1u << kQuickBits); p++) {
    uint32 v = p << shift;
    while (len < 15 && v >= t.limit[len]) len++;
    t.quick[p] = len <= kQuickBits ? (huffmanSymbolAt(t, v, len) << 4) | len : 0;
    // The last peek of the prefix (lowest bit cleared, as the reference method reads it)
    // has the same length, and its index differs by less than one.
    ZOP_ASSERT(len > kQuickBits || (v | ((1u << shift) - 2)) < t.limit[len]);
  }
  return fits;
}
