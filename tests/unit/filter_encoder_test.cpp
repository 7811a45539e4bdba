// The encoder's filters through the decoder: plans for code and sampled data, and files
// packed with filter records that must decode bit-exact, across the window end, with many
// blocks waiting at once, and across the files of a solid stream.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <random>
#include <vector>

#include "encode/filter_encoder.h"
#include "encode/lz_encoder.h"
#include "tests/support/stub_shell.h"
#include "tests/unit/lz_memory_stream.h"
#include "unpack/unpacker.h"

namespace {

using Bytes = std::vector<uint8_t>;

// x86-like code: instructions with many calls to near targets.
Bytes CodeLike(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  static const uint8_t ops[] = {0x55, 0x89, 0xE5, 0x8B, 0x45, 0x08, 0x83, 0xC4, 0x10, 0x5D, 0xC3};
  while (b.size() < n) {
    if (rng() % 4 == 0) {
      b.push_back(0xE8);
      // Calls to a few hundred functions at absolute addresses: relative operands differ.
      uint32_t target = (rng() % 300) * 64;
      uint32_t rel = target - uint32_t(b.size() + 4);
      for (int k = 0; k < 4; k++) b.push_back(uint8_t(rel >> (8 * k)));
    } else {
      for (int k = 0; k < 3; k++) b.push_back(ops[rng() % sizeof(ops)]);
    }
  }
  b.resize(n);
  return b;
}

// 16-bit stereo samples: two tones with a little noise.
Bytes AudioLike(size_t frames, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  for (size_t i = 0; i < frames; i++) {
    for (int ch = 0; ch < 2; ch++) {
      double v = 9000 * sin(double(i) * (ch ? 0.031 : 0.017)) + 3000 * sin(double(i) * 0.0021);
      int16_t s = int16_t(v + double(int(rng() % 64) - 32));
      b.push_back(uint8_t(s));
      b.push_back(uint8_t(uint16_t(s) >> 8));
    }
  }
  return b;
}

class FilterEncoderTest : public ::testing::Test {
 protected:
  // Packs a file (filters planned unless told otherwise) and decodes it.
  Bytes Pack(const Bytes& data, bool solid, std::vector<FilterBlock>* planOut = nullptr,
             bool filters = true) {
    Bytes packed;
    std::vector<FilterBlock> plan;
    if (filters) plan = PlanFilters(data.data(), data.size());
    if (planOut) *planOut = plan;
    if (!plan.empty()) {
      Bytes filtered = ApplyFilters(plan, data.data(), data.size());
      encoder_.EncodeFile(filtered.data(), filtered.size(), solid, packed, plan);
    } else {
      encoder_.EncodeFile(data.data(), data.size(), solid, packed);
    }
    return packed;
  }
  Bytes Unpack(const Bytes& packed, size_t size, bool solid) {
    stream_.SetInput(packed);
    stream_.out.clear();
    unpacker_.setTargetSize(int64(size));
    unpacker_.unpack(29, solid);
    return stream_.out;
  }

  StubShell shell_;
  LzEncoder encoder_{1};
  LzMemoryStream stream_;
  Unpacker unpacker_{&stream_, &stream_};
  void SetUp() override { unpacker_.init(); }
};

TEST_F(FilterEncoderTest, PlansFollowTheContent) {
  Bytes code = CodeLike(300000, 1);
  std::vector<FilterBlock> plan = PlanFilters(code.data(), code.size());
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(plan[0].filter, kFilterCallTranslate);
  uint64_t covered = 0;
  for (const FilterBlock& b : plan) {
    EXPECT_LT(b.length, 0x3C000u);
    covered += b.length;
  }
  EXPECT_EQ(covered, code.size());

  Bytes audio = AudioLike(100000, 2);
  plan = PlanFilters(audio.data(), audio.size());
  ASSERT_FALSE(plan.empty());
  EXPECT_TRUE(plan[0].filter == kFilterDeltaDecode || plan[0].filter == kFilterAudioPredict);
  EXPECT_EQ(plan[0].channels % 2, 0u);
  for (const FilterBlock& b : plan) EXPECT_LT(b.length, 0x1E000u);

  std::mt19937 rng(3);
  static const char* const words[] = {"the ", "filter ", "window ", "of ", "archive, ", "data\n",
                                      "module ", "installer ", "and ", "bytes. "};
  Bytes text;
  while (text.size() < 200000)
    for (const char* c = words[rng() % 10]; *c; c++) text.push_back(uint8_t(*c));
  EXPECT_TRUE(PlanFilters(text.data(), text.size()).empty());
  Bytes noise(200000);
  for (uint8_t& v : noise) v = uint8_t(rng());
  EXPECT_TRUE(PlanFilters(noise.data(), noise.size()).empty());
}

TEST_F(FilterEncoderTest, FilteredFilesDecodeBitExactAndSmaller) {
  struct Case {
    const char* name;
    Bytes data;
  } cases[] = {
      {"code", CodeLike(700000, 4)},
      {"audio", AudioLike(300000, 5)},
  };
  for (const Case& c : cases) {
    std::vector<FilterBlock> plan;
    Bytes packed = Pack(c.data, false, &plan);
    ASSERT_FALSE(plan.empty()) << c.name;
    EXPECT_EQ(Unpack(packed, c.data.size(), false), c.data) << c.name;
    Bytes plain = Pack(c.data, false, nullptr, false);
    EXPECT_LT(packed.size(), plain.size()) << c.name;
    printf("%s: %zu bytes, %zu packed with filters, %zu without\n", c.name, c.data.size(),
           packed.size(), plain.size());
  }
}

TEST_F(FilterEncoderTest, CodeAcrossTheWindowEndAndManyPendingBlocks) {
  // 6 MiB of code between stretches of text: blocks wrap the window end, and records run
  // ahead of blocks the flush has not reached yet.
  Bytes data;
  for (int k = 0; k < 4; k++) {
    Bytes code = CodeLike(1400000, uint32_t(10 + k));
    data.insert(data.end(), code.begin(), code.end());
    for (int i = 0; i < 70000; i++) data.push_back(uint8_t("lorem ipsum "[i % 12]));
  }
  std::vector<FilterBlock> plan;
  Bytes packed = Pack(data, false, &plan);
  ASSERT_GT(plan.size(), 20u);
  Bytes out = Unpack(packed, data.size(), false);
  ASSERT_EQ(out.size(), data.size());
  EXPECT_TRUE(out == data);
}

TEST_F(FilterEncoderTest, SolidFilesShareTheirDefinitions) {
  // Code, audio, code again: the second code file names the definition the first one sent.
  Bytes files[] = {CodeLike(200000, 20), AudioLike(80000, 21), CodeLike(150000, 22),
                   Bytes(5000, 7)};
  for (size_t i = 0; i < 4; i++) {
    bool solid = i > 0;
    Bytes packed = Pack(files[i], solid);
    Bytes out = Unpack(packed, files[i].size(), solid);
    ASSERT_EQ(out.size(), files[i].size()) << i;
    EXPECT_TRUE(out == files[i]) << i;
  }
}

}  // namespace

// A file coded in pieces as it is read (LzEncoder::Begin, Filters, Feed, End), each piece
// planned on its own at its file offset: code right at a piece's start gets its record while
// the piece before is still being parsed. Pieces larger than the encoder's buffer (the parse
// runs inside Feed) and small ones.
TEST_F(FilterEncoderTest, FileInPiecesWithBlocksAtAPieceStart) {
  Bytes data;
  std::mt19937 rng(7);
  static const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta "};
  while (data.size() < (size_t(13) << 20)) {
    const char* w = words[rng() % 6];
    data.insert(data.end(), w, w + strlen(w));
  }
  data.resize(size_t(13) << 20);
  Bytes code = CodeLike(size_t(2) << 20, 9);
  data.insert(data.end(), code.begin(), code.end());
  data.insert(data.end(), size_t(1) << 20, 'x');
  for (size_t piece : {size_t(13) << 20, size_t(1) << 20}) {
    SCOPED_TRACE(piece);
    LzEncoder encoder(1);
    Bytes packed;
    encoder.Begin(false);
    size_t blocks = 0;
    bool blockAtPieceStart = false;
    for (size_t at = 0; at < data.size(); at += piece) {
      size_t n = std::min(piece, data.size() - at);
      std::vector<FilterBlock> plan = PlanFilters(data.data() + at, n, nullptr, at, data.size());
      Bytes filtered = ApplyFilters(plan, data.data() + at, n, at);
      for (const FilterBlock& b : plan) blockAtPieceStart = blockAtPieceStart || b.start == at;
      blocks += plan.size();
      encoder.Filters(plan);
      encoder.Feed(filtered.data(), n, packed);
    }
    encoder.End(false, packed);
    EXPECT_GT(blocks, 0u);
    EXPECT_TRUE(blockAtPieceStart);
    Bytes back = Unpack(packed, data.size(), false);
    ASSERT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);
  }
}
