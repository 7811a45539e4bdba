// Bit reader and Huffman tables: the limit-based decoder on its edge cases, and the quick
// lookup decoder against it, symbol for symbol, on random and real length sets.
#include <gtest/gtest.h>

#include <stdio.h>

#include <random>
#include <vector>

#include "encode/lz_huffman.h"
#include "unpack/bit_reader.h"
#include "unpack/huffman.h"

namespace {

TEST(LzBitReader, PeekReadAndZerosPastTheData) {
  const uint8 data[] = {0xA5, 0x3C, 0xFF, 0x01};
  MemoryBitReader in;
  in.setData(data, sizeof(data));
  EXPECT_EQ(in.peek16(), 0xA53Cu);
  EXPECT_EQ(in.readBits(3), 0x5u);  // 101
  EXPECT_EQ(in.peek16(), (0xA53CFFu >> 5) & 0xFFFF);
  EXPECT_EQ(in.readBits(13), 0x053Cu);
  EXPECT_EQ(in.bytePos, 2);
  EXPECT_EQ(in.bitPos, 0);
  EXPECT_EQ(in.readBits(16), 0xFF01u);
  EXPECT_EQ(in.readBits(16), 0u);  // past the data: zeros
  in.alignToByte();
  EXPECT_EQ(in.bitPos, 0);
  // Running far past the buffer stays inside the allocation and keeps reading zeros.
  for (int i = 0; i < 40000; i++) in.skipBits(16);
  EXPECT_EQ(in.peek16(), 0u);
  EXPECT_LE(in.bytePos, kInputBufferSize + kInputMargin - 4);
}

// readBytes gives what readBits(8) byte by byte gives, and leaves the same position: from
// every bit offset, for counts that end inside, at and far past the data (and the buffer).
TEST(LzBitReader, ReadBytesAsByteReads) {
  std::vector<uint8> data(300);
  for (size_t i = 0; i < data.size(); i++) data[i] = uint8(i * 73 + 5);
  for (uint32 skip : {0u, 3u, 8u, 13u}) {
    for (uint32 n : {1u, 100u, 298u, 299u, 300u, 5000u, 40000u}) {
      SCOPED_TRACE(testing::Message() << "skip " << skip << ", " << n << " bytes");
      MemoryBitReader a, b;
      a.setData(data.data(), data.size());
      b.setData(data.data(), data.size());
      a.skipBits(skip);
      b.skipBits(skip);
      std::vector<uint8> bulk(n), single(n);
      a.readBytes(bulk.data(), n);
      for (uint32 i = 0; i < n; i++) single[i] = uint8(b.readBits(8));
      EXPECT_EQ(bulk, single);
      EXPECT_EQ(a.bytePos, b.bytePos);
      EXPECT_EQ(a.bitPos, b.bitPos);
    }
  }
}

HuffmanTable Build(const std::vector<uint8>& lengths) {
  HuffmanTable t;
  buildHuffmanTable(lengths.data(), uint32(lengths.size()), t);
  return t;
}

// Decodes with both methods from the same bytes; expects the same symbols and positions.
void CompareDecoders(const HuffmanTable& t, const std::vector<uint8>& bytes, int symbols) {
  MemoryBitReader a, b;
  a.setData(bytes.data(), bytes.size());
  b.setData(bytes.data(), bytes.size());
  for (int i = 0; i < symbols; i++) {
    uint32 ref = decodeSymbolReference(a, t);
    uint32 fast = decodeSymbol(b, t);
    ASSERT_EQ(ref, fast) << "symbol " << i;
    ASSERT_EQ(a.bytePos, b.bytePos);
    ASSERT_EQ(a.bitPos, b.bitPos);
  }
}

TEST(LzHuffman, EdgeCasesOfTheLimitMethod) {
  // Every length 0: symbol 0 after 15 bits, whatever the input.
  {
    HuffmanTable t = Build(std::vector<uint8>(20, 0));
    const uint8 ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
    MemoryBitReader in;
    in.setData(ones, sizeof(ones));
    EXPECT_EQ(decodeSymbolReference(in, t), 0u);
    EXPECT_EQ(in.bytePos * 8 + in.bitPos, 15);
    in.setData(ones, sizeof(ones));
    EXPECT_EQ(decodeSymbol(in, t), 0u);
    EXPECT_EQ(in.bytePos * 8 + in.bitPos, 15);
  }
  // Two symbols of length 1 (here 3 and 7): limit[1] is capped at 0xFFFF; below 0x8000 the
  // first, from 0x8000 the second, one bit each.
  {
    std::vector<uint8> lengths(10, 0);
    lengths[3] = 1;
    lengths[7] = 1;
    HuffmanTable t = Build(lengths);
    EXPECT_EQ(t.limit[1], 0xFFFFu);
    const uint8 bits[] = {0x7F, 0xFF, 0x80, 0x00, 0x00};
    MemoryBitReader in;
    in.setData(bits, sizeof(bits));
    EXPECT_EQ(decodeSymbolReference(in, t), 3u);
    EXPECT_EQ(in.bitPos, 1);
  }
  // A code index past the alphabet decodes to symbols[0]: with one code "0" for symbol 1,
  // all-ones input has no code and ends at length 15 beyond the table.
  {
    std::vector<uint8> lengths = {0, 1, 0};
    HuffmanTable t = Build(lengths);
    const uint8 ones[] = {0xFF, 0xFF, 0xFF};
    MemoryBitReader in;
    in.setData(ones, sizeof(ones));
    EXPECT_EQ(decodeSymbolReference(in, t), 1u);
    EXPECT_EQ(in.bytePos * 8 + in.bitPos, 15);
    CompareDecoders(t, std::vector<uint8>(64, 0xFF), 100);
  }
  // Over-full set: the quick decoder agrees on it too.
  CompareDecoders(Build({1, 1, 1, 1, 2, 3}), std::vector<uint8>{0xF3, 0x9C, 0xFF, 0x00, 0x5A, 0xA5, 0xC3}, 20);
  // Lengths taken modulo 16, and a 15-bit code at the very end of the code space.
  {
    std::vector<uint8> lengths(16);
    for (int i = 0; i < 15; i++) lengths[i] = uint8(i + 1);
    lengths[15] = 15 + 16;
    HuffmanTable t = Build(lengths);
    const uint8 ones[] = {0xFF, 0xFF, 0xFF};
    MemoryBitReader in;
    in.setData(ones, sizeof(ones));
    EXPECT_EQ(decodeSymbolReference(in, t), 15u);
    EXPECT_EQ(in.bytePos * 8 + in.bitPos, 15);
  }
}

TEST(LzHuffman, QuickDecoderMatchesReferenceOnRandomSets) {
  std::mt19937 rng(1234);
  const uint32 sizes[] = {20, 17, 28, 60, 299};
  for (int round = 0; round < 300; round++) {
    uint32 count = sizes[round % 5];
    std::vector<uint8> lengths(count);
    int kind = round % 3;  // 0: any lengths (often over-full), 1: sparse, 2: complete code
    if (kind == 0) {
      for (auto& l : lengths) l = uint8(rng() % 16);
    } else if (kind == 1) {
      for (auto& l : lengths) l = rng() % 4 == 0 ? uint8(1 + rng() % 15) : 0;
    } else {
      std::vector<uint32_t> freq(count);
      for (auto& f : freq) f = rng() % 3 == 0 ? 0 : uint32_t(1 + (rng() % 1000) * (rng() % 1000));
      BuildLimitedLengths(freq.data(), count, 15, lengths.data());
    }
    HuffmanTable t = Build(lengths);
    std::vector<uint8> bytes(600);
    for (auto& b : bytes) b = uint8(rng());
    SCOPED_TRACE(round);
    CompareDecoders(t, bytes, 256);
  }
}

TEST(LzHuffman, QuickDecoderMatchesReferenceOnRealTables) {
  // Lengths from the byte statistics of a real program, and random input bits.
  std::vector<uint32_t> freq(299, 0);
  FILE* f = fopen("/bin/sh", "rb");
  if (f) {
    int c;
    for (int n = 0; n < (1 << 20) && (c = fgetc(f)) != EOF; n++) freq[size_t(c)]++;
    fclose(f);
  }
  for (int i = 0; i < 299; i++) freq[size_t(i)] += uint32_t(i % 7);
  std::vector<uint8> lengths(299);
  BuildLimitedLengths(freq.data(), 299, 15, lengths.data());
  HuffmanTable t = Build(lengths);
  std::mt19937 rng(99);
  std::vector<uint8> bytes(20000);
  for (auto& b : bytes) b = uint8(rng());
  CompareDecoders(t, bytes, 15000);
  // Skewed input bits reach the long codes.
  for (auto& b : bytes) b = uint8(rng() | rng() | rng());
  CompareDecoders(t, bytes, 10000);
}

TEST(LzHuffman, LimitedLengthsAreCanonicalAndFit) {
  // Fibonacci-like frequencies want codes far longer than 15 bits.
  std::vector<uint32_t> freq(40);
  uint32_t a = 1, b = 1;
  for (auto& x : freq) {
    x = a;
    uint32_t c = a + b;
    a = b;
    b = c > 100000000 ? 100000000 : c;
  }
  std::vector<uint8_t> lengths(40);
  BuildLimitedLengths(freq.data(), 40, 15, lengths.data());
  double kraft = 0;
  for (uint8_t l : lengths) {
    ASSERT_GE(l, 1);
    ASSERT_LE(l, 15);
    kraft += 1.0 / double(1u << l);
  }
  EXPECT_LE(kraft, 1.0);
  // The codes decode back through the decoder's tables.
  std::vector<uint32_t> codes(40);
  BuildCanonicalCodes(lengths.data(), 40, codes.data());
  HuffmanTable t = Build(std::vector<uint8>(lengths.begin(), lengths.end()));
  for (uint32 s = 0; s < 40; s++) {
    uint32_t v = codes[s] << (32 - lengths[s]);
    uint8 bytes[4] = {uint8(v >> 24), uint8(v >> 16), uint8(v >> 8), uint8(v)};
    MemoryBitReader in;
    in.setData(bytes, 4);
    EXPECT_EQ(decodeSymbol(in, t), s);
    EXPECT_EQ(in.bytePos * 8 + in.bitPos, lengths[s]);
  }
}

}  // namespace
