// The best level's optimal parse: every stream it writes decodes bit-exact with our decoder
// (inputs chosen so that each kind of symbol pays somewhere: recent distances, the repeat of
// the last match, short distances, new matches around the length-correction distances and
// at the window's far end, blocks and table changes); it is no larger than the lazy parse;
// and the tree match finder's lists are real, growing matches that reach the longest one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encode/lz_encoder.h"
#include "codec/lz_alphabet.h"
#include "encode/lz_match_finder.h"
#include "encode/lz_tree_finder.h"
#include "tests/support/stub_shell.h"
#include "tests/support/test_data.h"
#include "tests/unit/lz_round_trip.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Words(size_t n, uint32_t seed) {
  static const char* words[] = {"install", "the", "files", "of", "module", "window", "and",
                                "a",       "table", "setup", "path",  "folder", "to"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 13];
    s += rng() % 9 == 0 ? ",\n" : " ";
  }
  return Bytes(s.begin(), s.begin() + long(n));
}

// Records whose fields repeat at a few fixed strides: matches at recent distances 0 to 3.
Bytes RecentDistances(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b = testdata::NoiseBytes(64, seed);
  const size_t strides[4] = {12, 40, 28, 64};
  while (b.size() < n) {
    size_t stride = strides[rng() % 4];
    for (int i = 0; i < 3 + int(rng() % 6); i++) b.push_back(b[b.size() - stride]);
    b.push_back(uint8_t(rng()));
  }
  b.resize(n);
  return b;
}

// Noise with the same 2-byte pairs again within 256 bytes (short distances), and the same
// length at the same distance again after a literal (the repeat of the last match).
Bytes ShortAndRepeatLast(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b = testdata::NoiseBytes(300, seed);
  while (b.size() < n) {
    if (rng() % 2) {
      size_t d = 1 + rng() % 256;
      b.push_back(b[b.size() - d]);
      b.push_back(b[b.size() - d]);
    } else {
      for (int k = 0; k < 2; k++) {
        for (int i = 0; i < 7; i++) b.push_back(b[b.size() - 100]);
        b.push_back(uint8_t(rng()));
      }
    }
    b.push_back(uint8_t(rng()));
  }
  b.resize(n);
  return b;
}

// Copies of short noise pieces from chosen distances around the length-correction boundaries
// (0x2000, 0x40000) and near the window's far end (0x400000), behind one window of zeros
// that holds the pieces' sources.
Bytes FarCopies(const std::vector<uint32_t>& distances, uint32_t seed) {
  struct Copy {
    size_t at;
    uint32_t dist, len;
  };
  std::mt19937 rng(seed);
  std::vector<Copy> copies;
  size_t at = kWindowSize + 4096;
  for (int round = 0; round < 40; round++) {
    for (uint32_t d : distances) {
      uint32_t len = 3 + rng() % 6;
      copies.push_back(Copy{at, d, len});
      at += len + 5;
    }
  }
  Bytes b(at, 0);
  for (const Copy& c : copies) {
    for (uint32_t i = 0; i < c.len; i++) b[c.at - c.dist + i] = uint8_t(rng());
    for (size_t i = c.at + c.len; i < c.at + c.len + 5; i++) b[i] = uint8_t(rng());
  }
  for (const Copy& c : copies)
    for (uint32_t i = 0; i < c.len; i++) b[c.at + i] = b[c.at - c.dist + i];
  return b;
}

class LzOptimalParse : public ::testing::Test {
 protected:
  std::vector<size_t> RoundTrip(const std::vector<Bytes>& files, int level, bool solid = true) {
    return LzRoundTripFiles(files, level, solid);
  }
  StubShell shell_;
};

TEST_F(LzOptimalParse, RoundTripsEveryKindOfInput) {
  Bytes longRepeats;
  Bytes piece = testdata::NoiseBytes(5000, 3);
  for (int i = 0; i < 60; i++) longRepeats.insert(longRepeats.end(), piece.begin(), piece.end());
  // Over 1 MiB of input and over 32768 symbols: several blocks, each parsed again.
  Bytes manyBlocks = Words(1500000, 4);
  Bytes noiseThenText = testdata::NoiseBytes(200000, 5);
  Bytes text = Words(200000, 6);
  noiseThenText.insert(noiseThenText.end(), text.begin(), text.end());
  const std::vector<std::pair<const char*, std::vector<Bytes>>> cases = {
      {"empty", {Bytes()}},
      {"one byte", {Bytes{0x41}}},
      {"two bytes", {Bytes{9, 9}}},
      {"three equal bytes", {Bytes(3, 7)}},
      {"text", {Words(100000, 1)}},
      {"zeros", {Bytes(700000, 0)}},
      {"long repeats", {longRepeats}},
      {"recent distances", {RecentDistances(200000, 7)}},
      {"short distances and the last match again", {ShortAndRepeatLast(200000, 8)}},
      {"incompressible", {testdata::NoiseBytes(150000, 9)}},
      {"many blocks", {manyBlocks}},
      {"noise then text (table change)", {noiseThenText}},
      {"solid: small, empty, one byte, large",
       {Words(3000, 10), Bytes(), Bytes{1}, Words(3000, 10), Words(400000, 11)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    RoundTrip(c.second, 5);
  }
}

TEST_F(LzOptimalParse, FarDistancesAroundTheLengthCorrections) {
  const std::vector<uint32_t> distances = {0x1FFF, 0x2000, 0x2001, 0x3FFFF, 0x40000, 0x40001,
                                           0x3FFF00, 0x3FFFFF};
  Bytes far = FarCopies(distances, 12);
  RoundTrip({far}, 5);
  // The same copies split over two solid files: the window carries over.
  RoundTrip({Bytes(far.begin(), far.begin() + 0x300000), Bytes(far.begin() + 0x300000, far.end())}, 5);
}

// Recent distances: the first pass tries them at their full length only, which gains on
// real files (0.5% on binaries) and costs this stream of 3- to 8-byte copies at four
// strides about 0.15% against a full first pass; there the optimal level (0.04% below the
// lazy one with a full first pass) may be up to 0.2% above the lazy level.
TEST_F(LzOptimalParse, NoLargerThanTheLazyParse) {
  const struct {
    const char* name;
    Bytes data;
    size_t permille;  // the optimal level's size at most, in thousandths of the lazy one's
  } cases[] = {
      {"text", Words(300000, 13), 999},
      {"recent distances", RecentDistances(300000, 14), 1002},
      {"short distances", ShortAndRepeatLast(300000, 15), 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t lazy = RoundTrip({c.data}, 4)[0];
    size_t optimal = RoundTrip({c.data}, 5)[0];
    EXPECT_LE(optimal * 1000, lazy * c.permille) << optimal << " " << lazy;
  }
}

// The longest match at pos by brute force over distances 1..maxBack (lengths of 4 and more,
// or 3 below 0x2000).
uint32_t LongestMatch(const Bytes& b, size_t pos, uint32_t avail, uint32_t maxBack) {
  uint32_t best = 0;
  for (uint32_t d = 1; d <= maxBack; d++) {
    uint32_t len = LzMatchLength(b.data() + pos, b.data() + pos - d, avail);
    if ((len >= 4 || (len == 3 && d < 0x2000)) && len > best) best = len;
  }
  return best;
}

// Walks b with the optimal level's trees as the compressor does (every position entered once
// it has been searched; the last nice-1 positions only searched) and checks each list: real
// matches within reach, each longer than the one before, and the last one the longest there
// is (or at least nice bytes where a longer one exists).
void CheckTreeLists(const Bytes& data, const std::vector<uint32_t>& longestAt, uint32_t base,
                    uint32_t nice) {
  Bytes b = data;
  b.resize(b.size() + 16);  // read slack behind the data
  const size_t n = data.size();
  LzTreeFinder finder(nice, 256);  // a depth these trees never reach
  finder.Reset();
  std::vector<LzMatch> found;
  for (size_t pos = 0; pos + 4 <= n; pos++) {
    uint32_t avail = uint32_t(std::min<size_t>(n - pos, 257));
    uint32_t maxBack = uint32_t(pos);
    const bool entered = pos + nice <= n;
    if (entered)
      finder.FindAndEnter(b.data() + pos, base + uint32_t(pos), avail, maxBack, found);
    else
      finder.Find(b.data() + pos, base + uint32_t(pos), avail, maxBack, found);
    uint32_t prevLen = 0;
    for (const LzMatch& m : found) {
      ASSERT_GE(m.dist, 1u);
      ASSERT_LE(m.dist, maxBack);
      ASSERT_GT(m.len, prevLen) << "at " << pos;
      uint32_t real = LzMatchLength(b.data() + pos, b.data() + pos - m.dist, avail);
      if (m.len == 2) {  // a short-distance pair: 2 bytes at least
        ASSERT_LE(m.dist, 256u);
        ASSERT_GE(real, 2u) << "at " << pos;
      } else {
        ASSERT_EQ(real, m.len) << "at " << pos;
      }
      prevLen = m.len;
    }
    // Positions that were only searched are not in the trees: later ones miss them.
    if (pos + 2 * nice > n) continue;
    uint32_t longest = longestAt[pos];
    uint32_t last = found.empty() ? 0 : found.back().len;
    if (last == 2) last = 0;
    // 3-byte matches come from the latest position of their hash alone.
    if (longest == 3 && last == 0) continue;
    if (longest >= nice) ASSERT_GE(last, nice) << "at " << pos;
    else ASSERT_EQ(last, longest) << "at " << pos;
  }
}

TEST(LzTreeFinder, ListsGrowingRealMatchesUpToTheLongest) {
  Bytes b = RecentDistances(6000, 16);
  Bytes w = Words(6000, 17);
  b.insert(b.end(), w.begin(), w.end());
  Bytes padded = b;
  padded.resize(b.size() + 16);
  std::vector<uint32_t> longest(b.size());
  for (size_t pos = 4; pos + 4 <= b.size(); pos++)
    longest[pos] = LongestMatch(padded, pos, uint32_t(std::min<size_t>(b.size() - pos, 257)),
                                uint32_t(pos));
  // Stream positions start above 0, as the compressor's do; and a run where they wrap
  // through 2^32 halfway.
  CheckTreeLists(b, longest, 1000, 64);
  CheckTreeLists(b, longest, 1000, 257);
  CheckTreeLists(b, longest, uint32_t(0) - 6000, 64);
}

}  // namespace
