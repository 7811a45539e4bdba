// CRC-32: known values on the raw register, incremental updates, and every code path
// (tables, carry-less multiplication) against a bit-by-bit reference.
#include "fsys/crc32.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_data.h"

namespace {

using testdata::BitwiseCrc;
using testdata::NoiseBytes;

// Each test in this suite runs twice, once with the fast path forbidden so only the tables
// compute, once with it allowed; TearDown allows it again so tests outside the suite keep that
// setting.
class Crc32Paths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SetCrcFastPathForTest(GetParam()); }
  void TearDown() override { SetCrcFastPathForTest(true); }
};

}  // namespace

TEST(Crc32, KnownValues) {
  struct Case {
    const char* text;
    uint32 crc;  // the complemented final register, as archives store it
  } cases[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // CrcUpdate works on the raw register, so the test starts it at 0xFFFFFFFF and complements the
    // result to match the stored values.
    EXPECT_EQ(c.crc, ~CrcUpdate(0xFFFFFFFF, c.text, strlen(c.text)));
  }
  // The register is never complemented inside: an empty update returns it as it was.
  EXPECT_EQ(0x12345678u, CrcUpdate(0x12345678, "", 0));
  // The raw register for "123456789" is the complement of its stored value: ~0xCBF43926 is
  // 0x340BC6D9.
  EXPECT_EQ(0x340BC6D9u, CrcUpdate(0xFFFFFFFF, "123456789", 9));
}

TEST(Crc32, RebuildingTheTableKeepsResults) {
  std::vector<uint8> data = NoiseBytes(1000, 7);
  uint32 before = CrcUpdate(0xFFFFFFFF, data.data(), data.size());
  // Building the table again after it has been used must leave every result as it was.
  CrcBuildTable();
  EXPECT_EQ(before, CrcUpdate(0xFFFFFFFF, data.data(), data.size()));
}

TEST_P(Crc32Paths, MatchesBitwiseReferenceAtAnyLengthAndAlignment) {
  std::vector<uint8> data = NoiseBytes(20000, 1);
  std::mt19937 rng(2);
  for (int round = 0; round < 1200; round++) {
    size_t offset = rng() % 64;
    // The first 600 rounds try every length from 0 to 599; later rounds pick a random length that
    // still ends inside the data. The offset, from 0 to 63, varies the alignment.
    size_t length = round < 600 ? (size_t)round : rng() % (data.size() - offset);
    // One round in three starts from the usual initial register; the others start from a random
    // one.
    uint32 reg = round % 3 == 0 ? 0xFFFFFFFFu : (uint32)rng();
    ASSERT_EQ(BitwiseCrc(reg, data.data() + offset, length),
              CrcUpdate(reg, data.data() + offset, length))
        << "offset " << offset << " length " << length;
  }
}

TEST_P(Crc32Paths, PiecewiseEqualsWhole) {
  std::vector<uint8> data = NoiseBytes(5000, 3);
  const uint32 whole = CrcUpdate(0xFFFFFFFF, data.data(), data.size());
  std::mt19937 rng(4);
  for (int round = 0; round < 200; round++) {
    uint32 reg = 0xFFFFFFFF;
    size_t at = 0;
    while (at < data.size()) {
      // A piece can be 0 bytes long, and min keeps the last piece inside the data.
      size_t piece = std::min<size_t>(data.size() - at, rng() % 700);
      reg = CrcUpdate(reg, data.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(whole, reg);
  }
}

TEST_P(Crc32Paths, LargeBufferOfZerosAndOnes) {
  // Long runs of equal bytes exercise the folding constants over many rounds.
  for (uint8 fill : {uint8(0x00), uint8(0xFF)}) {
    std::vector<uint8> data(1 << 20, fill);
    // 2^20 - 5 is odd, so after any loop over fixed-size blocks a tail of bytes remains.
    EXPECT_EQ(BitwiseCrc(0xFFFFFFFF, data.data(), data.size() - 5),
              CrcUpdate(0xFFFFFFFF, data.data(), data.size() - 5));
  }
}

INSTANTIATE_TEST_SUITE_P(TablesAndFastPath, Crc32Paths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("FastPathAllowed") : std::string("TablesOnly");
                         });
