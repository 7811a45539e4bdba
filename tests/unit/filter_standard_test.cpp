// Standard filters through the machine (recognised programs, registers and output fields)
// against plain references written from the filters' descriptions, on random blocks and
// on the boundary cases: length limits, operands near the offset limits, channels.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <random>
#include <vector>

#include "encode/filter_programs.h"
#include "tests/support/stub_shell.h"
#include "unpack/filter_machine.h"

namespace {

using Block = std::vector<uint8_t>;


Block RefCalls(Block b, uint32_t offset, bool jumps) {
  size_t n = b.size();
  if (n >= 0x3C000 || n <= 4) return b;
  for (size_t i = 0; i + 4 < n;) {
    uint8_t op = b[i++];
    if (op == 0xE8 || (jumps && op == 0xE9)) {
      int64_t o = int64_t(uint32_t(i + offset));
      int32_t a = int32_t(Get32(b, i));
      int32_t sum = int32_t(uint32_t(a) + uint32_t(o));
      if (a < 0) {
        if (sum >= 0) Set32(b, i, uint32_t(a + 0x1000000));
      } else if (a < 0x1000000) {
        Set32(b, i, uint32_t(a) - uint32_t(o));
      }
      i += 4;
    }
  }
  return b;
}

// Bundle fields as little-endian bit strings.
uint32_t Bits(const Block& b, size_t at, int q, int w) {
  uint32_t v = 0;
  for (int k = 0; k < w; k++) v |= uint32_t((b[at + (q + k) / 8] >> ((q + k) % 8)) & 1) << k;
  return v;
}
void SetBits(Block& b, size_t at, int q, int w, uint32_t v) {
  for (int k = 0; k < w; k++) {
    uint8_t& byte = b[at + (q + k) / 8];
    int bit = (q + k) % 8;
    byte = uint8_t((byte & ~(1 << bit)) | (((v >> k) & 1) << bit));
  }
}
Block RefItanium(Block b, uint32_t offset) {
  static const int masks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  size_t n = b.size();
  if (n >= 0x3C000 || n <= 21) return b;
  uint32_t f = offset >> 4;
  for (size_t i = 0; i + 21 < n; i += 16, f++) {
    int t = (b[i] & 0x1F) - 16;
    int m = t >= 0 ? masks[t] : 0;
    for (int s = 0; s < 3; s++) {
      if (!(m & (1 << s))) continue;
      int p = 41 * s + 5;
      if (Bits(b, i, p + 37, 4) != 5) continue;
      SetBits(b, i, p + 13, 20, (Bits(b, i, p + 13, 20) - f) & 0xFFFFF);
    }
  }
  return b;
}

Block RefDelta(const Block& src, int32_t channels) {
  size_t n = src.size();
  Block out(n, 0);
  size_t s = 0;
  for (int32_t k = 0; k < channels; k++) {
    uint8_t p = 0;
    for (size_t d = size_t(k); d < n; d += size_t(channels)) {
      p = uint8_t(p - src[s++]);
      out[d] = p;
    }
  }
  return out;
}

Block RefRgb(const Block& src, int32_t r0, int32_t r1) {
  int64_t n = int64_t(src.size());
  Block out(src.size(), 0);
  int64_t w = int64_t(r0) - 3;
  size_t s = 0;
  for (int k = 0; k < 3; k++) {
    int p = 0;
    for (int64_t i = k; i < n; i += 3) {
      int64_t u = i - w;
      int pred = p;
      if (u >= 3) {
        int up = out[size_t(u)], left = out[size_t(u - 3)];
        int P = p + up - left;
        int pa = abs(P - p), pb = abs(P - up), pc = abs(P - left);
        pred = (pa <= pb && pa <= pc) ? p : (pb <= pc ? up : left);
      }
      p = (pred - src[s++]) & 0xFF;
      out[size_t(i)] = uint8_t(p);
    }
  }
  for (int64_t i = r1; i < n - 2; i += 3) {
    out[size_t(i)] = uint8_t(out[size_t(i)] + out[size_t(i + 1)]);
    out[size_t(i + 2)] = uint8_t(out[size_t(i + 2)] + out[size_t(i + 1)]);
  }
  return out;
}

Block RefAudio(const Block& src, int32_t channels) {
  size_t n = src.size();
  Block out(n, 0);
  size_t s = 0;
  for (int32_t k = 0; k < channels; k++) {
    int last = 0, lastDelta = 0, D1 = 0, D2 = 0, D3 = 0, K1 = 0, K2 = 0, K3 = 0;
    uint32_t e[7] = {};
    int count = 0;
    for (size_t i = size_t(k); i < n; i += size_t(channels), count++) {
      D3 = D2;
      D2 = lastDelta - D1;
      D1 = lastDelta;
      int P = int((uint32_t(8 * last + K1 * D1 + K2 * D2 + K3 * D3) >> 3) & 0xFF);
      int x = src[s++];
      P -= x;
      out[i] = uint8_t(P);
      lastDelta = int8_t(uint8_t(P - last));
      last = P & 0xFF;
      int D = int8_t(uint8_t(x)) * 8;
      int cand[7] = {D, D - D1, D + D1, D - D2, D + D2, D - D3, D + D3};
      for (int j = 0; j < 7; j++) e[j] += uint32_t(abs(cand[j]));
      if (count % 32 == 0) {
        int best = 0;
        for (int j = 1; j < 7; j++)
          if (e[j] < e[best]) best = j;
        for (uint32_t& v : e) v = 0;
        if (best == 1 && K1 >= -16) K1--;
        if (best == 2 && K1 < 16) K1++;
        if (best == 3 && K2 >= -16) K2--;
        if (best == 4 && K2 < 16) K2++;
        if (best == 5 && K3 >= -16) K3--;
        if (best == 6 && K3 < 16) K3++;
      }
    }
  }
  return out;
}

// Case escape reference (the block in a larger buffer, since a final lone 2 reads the byte
// behind the block).
Block RefCase(const Block& src) {
  Block mem(src);
  mem.resize(src.size() * 2 + 1, 0);
  size_t n = src.size(), s = 0, d = n;
  while (s < n) {
    uint8_t b = mem[s++];
    if (b == 2) {
      b = mem[s++];
      if (b != 2) b = uint8_t(b - 32);
    }
    mem[d++] = b;
  }
  return Block(mem.begin() + long(n), mem.begin() + long(d));
}

class StandardFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_.allocate(); }

  // Runs the standard program on block with R0, R1 and the file offset; gives the output.
  Block Run(StandardFilter f, const Block& block, uint32_t r0 = 0, uint32_t r1 = 0,
            uint32_t offset = 0) {
    const std::vector<uint8_t>& code = StandardProgramCode(f);
    FilterProgram program;
    FilterMachine::prepare(code.data(), uint32_t(code.size()), program);
    machine_.setMemory(0, block.data(), uint32_t(block.size()));
    // The area behind the block starts as zeros, as in the references (the machine itself
    // leaves there what earlier runs wrote).
    if (clearBehind_) {
      Block zeros(block.size(), 0);
      machine_.setMemory(uint32_t(block.size()), zeros.data(), uint32_t(zeros.size()));
    }
    uint8_t global[64] = {};
    uint32_t len = uint32_t(block.size());
    FilterRunInput in{{r0, r1, 0, 0x3C000, len, 0, offset}, global, 64, nullptr, 0};
    storeLe32(global + 0x1C, len);
    storeLe32(global + 0x24, offset);
    uint32_t address = 0, size = 0;
    EXPECT_TRUE(machine_.execute(program, in, &address, &size));
    return Block(machine_.memory() + address, machine_.memory() + address + size);
  }

  StubShell shell_;
  FilterMachine machine_;
  bool clearBehind_ = true;
  std::mt19937 rng_{12345};

  Block Random(size_t n) {
    Block b(n);
    for (uint8_t& v : b) v = uint8_t(rng_());
    return b;
  }
  // x86-like: many E8/E9 bytes followed by small positive and negative operands.
  Block CodeLike(size_t n) {
    Block b = Random(n);
    for (size_t i = 0; i + 5 < n; i += 3 + rng_() % 20) {
      b[i] = (rng_() & 1) ? 0xE8 : 0xE9;
      int32_t rel = int32_t(rng_() % 0x2000000) - 0x1000000;
      if (rng_() % 4 == 0) rel = int32_t(rng_());
      Set32(b, i + 1, uint32_t(rel));
    }
    return b;
  }
};

TEST_F(StandardFilterTest, CallTranslationKnownValues) {
  // E8 00000000 at offset 0: o = 1, a = 0 -> 0xFFFFFFFF. a = -1 at o = 1 -> 0x00FFFFFF;
  // a = -2 at o = 1 stays. E9 only with the jump variant.
  Block b = {0xE8, 0, 0, 0, 0};
  EXPECT_EQ(Run(kFilterCallTranslate, b), (Block{0xE8, 0xFF, 0xFF, 0xFF, 0xFF}));
  b = {0xE8, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Run(kFilterCallTranslate, b), (Block{0xE8, 0xFF, 0xFF, 0xFF, 0x00}));
  b = {0xE8, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Run(kFilterCallTranslate, b), b);
  b = {0xE9, 0, 0, 0, 0};
  EXPECT_EQ(Run(kFilterCallTranslate, b), b);
  EXPECT_EQ(Run(kFilterCallJumpTranslate, b), (Block{0xE9, 0xFF, 0xFF, 0xFF, 0xFF}));
  // A block of 5 examines only position 0; an E8 in the last four bytes is left alone.
  b = {0x90, 0xE8, 0, 0, 0};
  EXPECT_EQ(Run(kFilterCallTranslate, b), b);
  b = {0x90, 0x90, 0x90, 0x90, 0x90, 0xE8, 1, 0, 0};
  EXPECT_EQ(Run(kFilterCallTranslate, b), b);
  b = {0xE8, 0, 0, 0};  // 4 bytes or fewer: unchanged
  EXPECT_EQ(Run(kFilterCallTranslate, b), b);
  // The operand is skipped: E8 E8 00 00 00 translates only the first.
  b = {0xE8, 0xE8, 0, 0, 0, 0x90, 0x90, 0x90, 0x90};
  EXPECT_EQ(Run(kFilterCallTranslate, b, 0, 0, 0x10), (Block{0xE8, 0xD7, 0, 0, 0, 0x90, 0x90, 0x90, 0x90}));
}

TEST_F(StandardFilterTest, CallTranslationMatchesTheReference) {
  const size_t sizes[] = {5, 6, 100, 4096, 0x10001, 0x3BFFF, 0x3C000};
  const uint32_t offsets[] = {0, 1, 0x123456, 0xFFFFF000u, 0x7FFFFFF0u};
  for (size_t n : sizes)
    for (uint32_t off : offsets)
      for (bool jumps : {false, true}) {
        Block b = CodeLike(n);
        StandardFilter f = jumps ? kFilterCallJumpTranslate : kFilterCallTranslate;
        ASSERT_EQ(Run(f, b, 0, 0, off), RefCalls(b, off, jumps)) << n << " " << off;
      }
}

TEST_F(StandardFilterTest, ItaniumTranslationMatchesTheReference) {
  const size_t sizes[] = {21, 22, 37, 38, 16 * 1000 + 5, 0x3BFFF, 0x3C000};
  for (size_t n : sizes)
    for (uint32_t off : {0u, 0x1230u, 0xFFFFFFF0u}) {
      Block b = Random(n);
      // Templates 0x10..0x1F with opcode fields of 5 in many slots.
      for (size_t i = 0; i + 16 <= n; i += 16) {
        b[i] = uint8_t(0x10 | (rng_() & 0xF));
        for (int s = 0; s < 3; s++)
          if (rng_() & 1) SetBits(b, i, 41 * s + 5 + 37, 4, 5);
      }
      ASSERT_EQ(Run(kFilterItaniumTranslate, b, 0, 0, off), RefItanium(b, off)) << n;
    }
}

TEST_F(StandardFilterTest, DeltaDecoding) {
  EXPECT_EQ(Run(kFilterDeltaDecode, Block{1, 1, 1}, 1), (Block{255, 254, 253}));
  for (size_t n : {size_t(1), size_t(7), size_t(1000), size_t(0x1DFFF)})
    for (int32_t c : {1, 2, 3, 4, 7, 1000}) {
      Block b = Random(n);
      ASSERT_EQ(Run(kFilterDeltaDecode, b, uint32_t(c)), RefDelta(b, c)) << n << " " << c;
    }
  // No channels: the output area is left as it was (zeros here, after a clear).
  Block b = Random(64);
  Block zeros(64, 0);
  EXPECT_EQ(Run(kFilterDeltaDecode, b, 0), zeros);
  EXPECT_EQ(Run(kFilterDeltaDecode, b, 0x80000000u), zeros);
  // At the limit the block is not decoded: the output at address N is what memory holds.
  Block big = Random(0x1E000);
  EXPECT_EQ(Run(kFilterDeltaDecode, big, 1), Block(0x1E000, 0));
}

TEST_F(StandardFilterTest, RgbPredictionMatchesTheReference) {
  struct Case {
    size_t n;
    int32_t r0, r1;
  } cases[] = {{3 * 64 * 32, 3 * 64, 0}, {3 * 64 * 32, 3 * 64, 1}, {3 * 100 * 20 + 2, 300, 2},
               {999, 6, 0}, {10, 3, 0}, {0x1DFFF, 3 * 500, 0}, {3000, 4, 2}};
  for (const Case& c : cases) {
    Block b = Random(c.n);
    ASSERT_EQ(Run(kFilterRgbPredict, b, uint32_t(c.r0), uint32_t(c.r1)), RefRgb(b, c.r0, c.r1))
        << c.n << " " << c.r0;
  }
}

TEST_F(StandardFilterTest, RgbPredictionStaysInsideMemoryForOddRegisters) {
  // Widths far below 3 and negative offsets reach before or beyond the destination; the
  // routine must stay inside the memory (ASan watches) and still decode the block.
  for (int32_t r0 : {0, 1, 2, -5, int32_t(0x80000000), 0x7FFFFFFF})
    for (int32_t r1 : {-1, -3, -0x10000, int32_t(0x80000000), 0x7FFFFFF0}) {
      Block out = Run(kFilterRgbPredict, Random(0x1DF00), uint32_t(r0), uint32_t(r1));
      EXPECT_EQ(out.size(), 0x1DF00u);
    }
}

TEST_F(StandardFilterTest, AudioPredictionMatchesTheReference) {
  for (size_t n : {size_t(1), size_t(33), size_t(4096), size_t(0x1DFFF)})
    for (int32_t c : {1, 2, 4, 5}) {
      Block b = Random(n);
      // Smooth waves give the coefficients something to learn.
      for (size_t i = 0; i < n; i++) b[i] = uint8_t(b[i] % 7 + ((i / size_t(c)) % 50));
      ASSERT_EQ(Run(kFilterAudioPredict, b, uint32_t(c)), RefAudio(b, c)) << n << " " << c;
    }
}

TEST_F(StandardFilterTest, CaseEscape) {
  EXPECT_EQ(Run(kFilterCaseEscape, Block{2, 0x61}), (Block{0x41}));
  EXPECT_EQ(Run(kFilterCaseEscape, Block{2, 2, 'x'}), (Block{2, 'x'}));
  // A lone 2 at the end takes the byte at address N (the first output byte).
  EXPECT_EQ(Run(kFilterCaseEscape, Block{'a', 2}), (Block{'a', 'a' - 32}));
  for (size_t n : {size_t(100), size_t(5000), size_t(0x1DFFF)}) {
    Block b = Random(n);
    for (size_t i = 0; i < n; i += 1 + rng_() % 5) b[i] = 2;
    ASSERT_EQ(Run(kFilterCaseEscape, b), RefCase(b)) << n;
  }
  // At the limit nothing is done: the block comes back as it is.
  Block big = Random(0x1E000);
  EXPECT_EQ(Run(kFilterCaseEscape, big), big);
}

}  // namespace
