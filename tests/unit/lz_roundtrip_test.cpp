// Compressor -> decoder round trips in memory over varied data and all levels, solid
// sequences, data larger than the window, and corrupt streams that must decode without
// crashing or hanging.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "encode/lz_encoder.h"
#include "tests/support/stub_shell.h"
#include "tests/support/unpack_result_names.h"
#include "tests/unit/lz_round_trip.h"
#include "unpack/unpacker.h"
#include "tests/support/test_data.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Text made of words from a small vocabulary, with line breaks and numbers.
Bytes Text(size_t n, uint32_t seed) {
  static const char* words[] = {"the",     "archive", "window", "of",     "table",  "length",
                                "decoder", "a",       "match",  "bytes",  "and",    "files",
                                "solid",   "header",  "is",     "stream", "module", "volume"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 18];
    uint32_t r = rng() % 20;
    s += r == 0 ? ".\n" : r == 1 ? std::to_string(rng() % 10000) + " " : " ";
  }
  return Bytes(s.begin(), s.begin() + long(n));
}

// Up to n bytes of programs from /usr/bin (x86 code with tables and strings).
Bytes Programs(size_t n) {
  Bytes b;
  const char* names[] = {"/usr/bin/bash", "/usr/bin/ls", "/usr/bin/cmake", "/usr/bin/gzip",
                         "/usr/bin/perl", "/usr/bin/g++", "/bin/sh"};
  for (const char* name : names) {
    FILE* f = fopen(name, "rb");
    if (!f) continue;
    int c;
    while (b.size() < n && (c = fgetc(f)) != EOF) b.push_back(uint8_t(c));
    fclose(f);
    if (b.size() >= n) break;
  }
  if (b.size() < n) {
    Bytes t = Text(n - b.size(), 5);
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

// Mixed data longer than the window: text, random runs and repeats of far-away blocks.
Bytes BigMixed(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    uint32_t kind = rng() % 4;
    size_t len = 1000 + rng() % 60000;
    if (kind == 0) {
      Bytes t = Text(len, rng());
      b.insert(b.end(), t.begin(), t.end());
    } else if (kind == 1) {
      for (size_t i = 0; i < len / 8; i++) b.push_back(uint8_t(rng()));
    } else if (b.size() > len) {
      // A copy from up to 5 MiB back: beyond the window too.
      size_t back = 1 + rng() % std::min<size_t>(b.size() - len + 1, 5u << 20);
      size_t from = b.size() - std::min(b.size(), back + len);
      for (size_t i = 0; i < len; i++) b.push_back(b[from + i]);
    } else {
      b.insert(b.end(), len, uint8_t(rng()));
    }
  }
  b.resize(n);
  return b;
}

class LzRoundTrip : public ::testing::Test {
 protected:
  std::vector<size_t> RoundTrip(const std::vector<Bytes>& files, int level, bool solid) {
    return LzRoundTripFiles(files, level, solid);
  }
  StubShell shell_;
};

TEST_F(LzRoundTrip, VariedDataAtEveryLevel) {
  Bytes repetitive;
  for (int i = 0; i < 200000; i++) repetitive.push_back(uint8_t("abcabcabd"[i % 9]));
  Bytes aligned;  // records of 16 bytes with a changing field: far matches, same low bits
  for (uint32_t i = 0; i < 40000; i++) {
    const uint8_t rec[16] = {1, 2, 3, 4, uint8_t(i % 7), 0, 0, 0, 9, 9, 9, 9, 7, 7, uint8_t(i >> 12), 0};
    aligned.insert(aligned.end(), rec, rec + 16);
  }
  const std::vector<std::pair<const char*, Bytes>> sets = {
      {"empty", Bytes()},
      {"one byte", Bytes{42}},
      {"two bytes", Bytes{7, 7}},
      {"zeros", Bytes(300000, 0)},
      {"repetitive", repetitive},
      {"aligned records", aligned},
      {"random", testdata::NoiseBytes(100000, 1)},
      {"text", Text(300000, 2)},
      {"programs", Programs(600000)},
  };
  for (int level = 1; level <= 5; level++) {
    for (const auto& set : sets) {
      SCOPED_TRACE(std::string(set.first) + " level " + std::to_string(level));
      std::vector<size_t> sizes = RoundTrip({set.second}, level, false);
      if (set.second.size() >= 100000) {
        // Random data costs little more than its size; the rest compresses.
        if (std::string(set.first) == "random") EXPECT_LT(sizes[0], set.second.size() * 101 / 100);
        else EXPECT_LT(sizes[0], set.second.size() / 2);
      }
    }
  }
}

TEST_F(LzRoundTrip, SolidSequenceCarriesStateAcrossFiles) {
  // Small similar files (tables kept, 00 records), big files (01 records), empty files and
  // a random file in between; matches reach back into earlier files.
  std::vector<Bytes> files;
  Bytes text = Text(400000, 3);
  for (int i = 0; i < 6; i++) files.push_back(Bytes(text.begin() + i * 1000, text.begin() + i * 1000 + 3000));
  files.push_back(Bytes());
  files.push_back(text);
  files.push_back(testdata::NoiseBytes(5000, 4));
  files.push_back(Bytes(text.begin(), text.begin() + 300000));
  files.push_back(Bytes{1});
  files.push_back(Bytes());
  files.push_back(Programs(300000));
  for (int level : {1, 3, 5}) {
    SCOPED_TRACE(level);
    std::vector<size_t> solidSizes = RoundTrip(files, level, true);
    std::vector<size_t> plainSizes = RoundTrip(files, level, false);
    // Repeats of earlier files cost little in a solid stream.
    EXPECT_LT(solidSizes[9] * 20, plainSizes[9]);
    EXPECT_LT(solidSizes[1], plainSizes[1]);
  }
}

// Measuring two ways on one history: after Mark, a file coded, Rewind and the next file
// coded give the bytes that the history added again would give, time after time; the best
// level (binary trees) has no Rewind and asks for the history again.
TEST_F(LzRoundTrip, RewindCodesAsTheHistoryAddedAgain) {
  const Bytes history = Text(200000, 21), other = Text(150000, 22);
  Bytes same(history.begin() + 50000, history.begin() + 150000);  // matches reach the history
  for (int i = 0; i < 5000; i++) same[size_t(i) * 20] ^= 0x20;
  const Bytes noise = testdata::NoiseBytes(30000, 23);
  for (int level : {1, 2, 3, 4}) {
    SCOPED_TRACE(level);
    LzEncoder fresh(level);
    Bytes expectSame, expectNoise;
    fresh.AddHistory(history.data(), history.size(), false);
    fresh.EncodeFile(same.data(), same.size(), true, expectSame);
    fresh.AddHistory(history.data(), history.size(), false);
    fresh.EncodeFile(noise.data(), noise.size(), true, expectNoise);

    LzEncoder measuring(level);
    measuring.AddHistory(history.data(), history.size(), false);
    measuring.Mark();
    for (const Bytes* first : std::vector<const Bytes*>{&other, &same, &noise}) {
      Bytes a, b, c;
      measuring.EncodeFile(first->data(), first->size(), true, a);
      ASSERT_TRUE(measuring.Rewind());
      measuring.EncodeFile(same.data(), same.size(), true, b);
      EXPECT_TRUE(b == expectSame);
      ASSERT_TRUE(measuring.Rewind());
      measuring.EncodeFile(noise.data(), noise.size(), true, c);
      EXPECT_TRUE(c == expectNoise);
      ASSERT_TRUE(measuring.Rewind());
    }
    // A new stream forgets the mark.
    measuring.AddHistory(history.data(), history.size(), false);
    EXPECT_FALSE(measuring.Rewind());
  }
  LzEncoder best(5);
  best.AddHistory(history.data(), history.size(), false);
  best.Mark();
  Bytes out;
  best.EncodeFile(same.data(), same.size(), true, out);
  EXPECT_FALSE(best.Rewind());
}

// Every new stream starts a window above the last one's positions, and the hash chains are
// cleared only after 2 GB of them, before positions wrap around (after about 1024 streams):
// a stream codes as it would in a new coder all the way.
TEST_F(LzRoundTrip, NewStreamsCodeAsANewCoderWould) {
  const Bytes text = Text(600, 31), other = Text(600, 32);
  for (int level : {1, 4}) {
    SCOPED_TRACE(level);
    Bytes expect;
    LzEncoder(level).EncodeFile(text.data(), text.size(), false, expect);
    LzEncoder coder(level);
    for (int i = 0; i < 1100; i++) {
      Bytes out;
      coder.EncodeFile(other.data(), other.size(), false, out);
      out.clear();
      coder.EncodeFile(text.data(), text.size(), false, out);
      ASSERT_TRUE(out == expect) << "stream " << i;
    }
  }
}

TEST_F(LzRoundTrip, DataLargerThanTheWindow) {
  Bytes big = BigMixed(11u << 20, 7);
  for (int level : {1, 3}) {
    SCOPED_TRACE(level);
    RoundTrip({big}, level, false);
  }
  // Solid: the window wraps within the second file.
  RoundTrip({Bytes(big.begin(), big.begin() + (3u << 20)), Bytes(big.begin() + (3u << 20), big.end())}, 2,
            true);
}

TEST_F(LzRoundTrip, HundredMebibytes) {
  // Size in MiB from LZ_BIG_MIB (default 100).
  size_t mib = 100;
  if (const char* env = getenv("LZ_BIG_MIB")) mib = size_t(atoi(env));
  if (mib == 0) GTEST_SKIP();
  Bytes block = BigMixed(8u << 20, 11);
  Bytes data;
  data.reserve(mib << 20);
  std::mt19937 rng(12);
  while (data.size() < (mib << 20)) {
    // Blocks of the 8 MiB base with a few changed bytes: mostly far matches.
    size_t at = data.size();
    data.insert(data.end(), block.begin(), block.end());
    for (int i = 0; i < 1000; i++) data[at + rng() % block.size()] = uint8_t(rng());
  }
  data.resize(mib << 20);
  std::vector<size_t> sizes = RoundTrip({data}, 1, false);
  EXPECT_LT(sizes[0], data.size() / 4);
}

// ---- corrupt input ------------------------------------------------------------------------

TEST_F(LzRoundTrip, CorruptStreamsDecodeWithoutHarm) {
  Bytes data = Programs(200000);
  Bytes text = Text(100000, 9);
  data.insert(data.end(), text.begin(), text.end());
  LzEncoder encoder(3);
  Bytes packed;
  encoder.EncodeFile(data.data(), data.size(), false, packed);

  LzMemoryStream stream;
  Unpacker unpacker(&stream, &stream);
  unpacker.init();
  auto decode = [&](const Bytes& input, bool solid) {
    stream.SetInput(input);
    stream.out.clear();
    unpacker.setTargetSize(int64(data.size()));
    UnpackResult r = unpacker.unpack(29, solid);
    EXPECT_LE(stream.out.size(), data.size());
    return r;
  };
  std::mt19937 rng(77);
  // Truncated at many points, each as a fresh and as a solid file. A fresh file that is
  // cut only runs out of input; a solid one reads its table set as symbols.
  for (int i = 0; i < 40; i++) {
    size_t cut = rng() % packed.size();
    UnpackResult r = decode(Bytes(packed.begin(), packed.begin() + long(cut)), i % 2 == 1);
    if (i % 2 == 0) {
      EXPECT_EQ(r.stop, UnpackStop::InputEnded) << cut;
    }
  }
  // Single and multiple bit flips anywhere, table sets included. Most of them leave codes
  // that still decode (the file then fails only its CRC); a share is told apart as faults.
  int differing = 0, damaged = 0;
  for (int i = 0; i < 150; i++) {
    Bytes bad = packed;
    int flips = 1 + int(rng() % 4);
    for (int j = 0; j < flips; j++) {
      size_t at = i < 30 ? rng() % std::min<size_t>(bad.size(), 400) : rng() % bad.size();
      bad[at] ^= uint8_t(1u << (rng() % 8));
    }
    damaged += decode(bad, false).stop == UnpackStop::Damaged;
    differing += stream.out != data;
  }
  EXPECT_GT(differing, 100);
  EXPECT_GT(damaged, 20);
  // Pure noise, and noise continuing a solid stream: mostly faults.
  int noiseDamaged = 0;
  for (int i = 0; i < 30; i++) {
    UnpackResult r = decode(testdata::NoiseBytes(1 + rng() % 70000, uint32_t(i)), i % 3 == 0);
    noiseDamaged += r.stop == UnpackStop::Damaged;
  }
  EXPECT_GT(noiseDamaged, 20);
  // The decoder is still sound afterwards.
  EXPECT_EQ(decode(packed, false).stop, UnpackStop::Done);
  EXPECT_EQ(stream.out, data);
}

}  // namespace
