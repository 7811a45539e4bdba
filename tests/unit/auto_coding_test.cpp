// Automatic coding (MixedEncoder::EncodeGroup) through our own decoder: each stretch goes to
// the coding that makes it smaller, measured by coding it both ways; the result is never
// more than 1% larger than the better pure coding, and the switches it chooses inside a
// file and across the files of a solid stream decode bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encode/filter_encoder.h"
#include "encode/ppm_mixed_encoder.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/unit/lz_memory_stream.h"
#include "tests/unit/ppm_test_data.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Machine code: bytes of this test program from `at` on. Which coding packs these smaller
// depends on the build (PPM wins on some 32-bit code); Binary() is LZ's case on every build.
Bytes Program(size_t size, size_t at) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes("/proc/self/exe", bytes));
  Bytes all(bytes.begin(), bytes.end());
  EXPECT_GE(all.size(), at + size) << "the test program is smaller than expected";
  if (all.size() < at + size) return Bytes(size, 0);
  return Bytes(all.begin() + at, all.begin() + at + size);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A binary with long repeats: machine code three times over, which LZ codes in a few long
// matches and PPM cannot come near, whatever the code is.
Bytes Binary(size_t size) {
  Bytes part = Program(size / 3, 65536);
  return Join({part, part, part});
}

class AutoCoding : public ::testing::Test {
 protected:
  // Codes the groups as one stream (solid after the first group when solid is set), checks
  // every file through one Unpacker and returns the packed size of each file.
  std::vector<size_t> RoundTrip(Coding coding, const PpmSettings& settings,
                                const std::vector<std::vector<Bytes>>& groups, bool solid,
                                int level = 3) {
    MixedEncoder encoder(level, coding, settings);
    LzMemoryStream stream;
    Unpacker unpacker(&stream, &stream);
    unpacker.init();
    std::vector<size_t> sizes;
    for (size_t g = 0; g < groups.size(); g++) {
      bool s = solid && g > 0;
      std::vector<Bytes> outs;
      if (coding == Coding::Auto) {
        std::vector<GroupFile> files;
        for (const Bytes& f : groups[g]) files.push_back(GroupFile{f.data(), f.size()});
        EXPECT_TRUE(encoder.EncodeGroup(files, s, outs));
      } else {
        for (size_t i = 0; i < groups[g].size(); i++) {
          outs.emplace_back();
          EXPECT_TRUE(encoder.EncodeFile(groups[g][i].data(), groups[g][i].size(), s || i > 0,
                                         outs.back()));
        }
      }
      for (size_t i = 0; i < groups[g].size(); i++) {
        SCOPED_TRACE("group " + std::to_string(g) + " file " + std::to_string(i));
        firstBytes.push_back(outs[i].empty() ? 0 : outs[i][0]);
        sizes.push_back(outs[i].size());
        stream.SetInput(outs[i]);
        stream.out.clear();
        unpacker.setTargetSize(int64(groups[g][i].size()));
        unpacker.unpack(29, s || i > 0);
        EXPECT_TRUE(stream.out == groups[g][i]) << "differs";
      }
    }
    return sizes;
  }
  static size_t Sum(const std::vector<size_t>& v) {
    size_t n = 0;
    for (size_t x : v) n += x;
    return n;
  }
  std::vector<uint8_t> firstBytes;  // of each packed file, in order
  StubShell shell_;
};

// A text file starts with a PPM block header (bit 7 set), a binary with long repeats with
// LZ tables (bit 7 clear), machine code alone with the header of whichever pure coding is
// smaller; every time no more than 1% above the better pure coding.
TEST_F(AutoCoding, PicksPpmForTextAndLzForBinaries) {
  const PpmSettings settings{8, 16};
  enum Pick { kPpm, kLz, kSmaller };  // kSmaller: whichever pure coding is smaller
  struct Case {
    const char* name;
    Bytes data;
    Pick pick;
  } cases[] = {
      {"text", ppmdata::Text(300000, 1), kPpm},
      {"sources", ppmdata::Sources(ZOP_SOURCE_DIR, 300000), kPpm},
      {"machine code three times", Binary(300000), kLz},
      {"machine code", Program(300000, 65536), kSmaller},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firstBytes.clear();
    size_t automatic = RoundTrip(Coding::Auto, settings, {{c.data}}, false)[0];
    bool pickedPpm = (firstBytes[0] & 0x80) != 0;
    size_t lz = RoundTrip(Coding::Lz, settings, {{c.data}}, false)[0];
    size_t ppm = RoundTrip(Coding::Ppm, settings, {{c.data}}, false)[0];
    EXPECT_EQ(pickedPpm, c.pick == kSmaller ? ppm < lz : c.pick == kPpm) << lz << " " << ppm;
    EXPECT_LE(automatic * 100, std::min(lz, ppm) * 101) << lz << " " << ppm;
  }
}

// One file of text, binary and text again in stretches of about 1 MB: auto codes it in
// PPM, LZ and PPM blocks and beats both pure codings; the decoder follows every switch.
TEST_F(AutoCoding, MixedFileSwitchesInsideAndStaysWithinTheBound) {
  const PpmSettings settings{6, 16};
  size_t m = MixedEncoder::kStretch;
  Bytes mixed = Join({ppmdata::Text(m, 3), Program(m, 65536), ppmdata::Text(m, 5)});
  size_t automatic = RoundTrip(Coding::Auto, settings, {{mixed}}, false)[0];
  size_t lz = RoundTrip(Coding::Lz, settings, {{mixed}}, false)[0];
  size_t ppm = RoundTrip(Coding::Ppm, settings, {{mixed}}, false)[0];
  EXPECT_LE(automatic * 100, std::min(lz, ppm) * 101) << lz << " " << ppm;
  EXPECT_LT(automatic, std::min(lz, ppm)) << "a switching file gains on both";
}

// A solid stream of groups: large binaries, large text, and small files packed together.
// Auto switches LZ -> PPM -> LZ -> PPM across files (each text file far below its LZ size,
// each binary at its LZ size within 1%), and everything decodes in order.
TEST_F(AutoCoding, SolidStreamSwitchesAcrossFiles) {
  const PpmSettings settings{6, 16};
  size_t m = MixedEncoder::kStretch + 4096;
  Bytes binA = Program(m, 65536), textA = ppmdata::Text(m, 7), binB = Program(m, 65536 + m);
  Bytes small1 = ppmdata::Text(40000, 9), small2 = ppmdata::Sources(ZOP_SOURCE_DIR, 60000);
  const std::vector<std::vector<Bytes>> groups = {{binA}, {textA}, {binB}, {small1, small2}};
  std::vector<size_t> automatic = RoundTrip(Coding::Auto, settings, groups, true);
  std::vector<size_t> lz = RoundTrip(Coding::Lz, settings, groups, true);
  std::vector<size_t> ppm = RoundTrip(Coding::Ppm, settings, groups, true);
  ASSERT_EQ(automatic.size(), 5u);
  EXPECT_EQ(firstBytes[0] & 0x80, 0) << "LZ first";
  EXPECT_LE(automatic[0] * 100, lz[0] * 101);
  EXPECT_LT(automatic[1], lz[1] * 9 / 10);
  EXPECT_LE(automatic[2] * 100, lz[2] * 101);
  EXPECT_LT(automatic[3] + automatic[4], (lz[3] + lz[4]) * 9 / 10);
  EXPECT_LE(Sum(automatic) * 100, std::min(Sum(lz), Sum(ppm)) * 101);
}

// Without solid every group is one file that starts a stream: the model starts anew and
// the LZ state is reset, whichever coding the file before took.
TEST_F(AutoCoding, FilesThatAreNotSolidStartAfresh) {
  const PpmSettings settings{6, 4};
  Bytes text = ppmdata::Text(120000, 10), bin = Program(120000, 65536);
  RoundTrip(Coding::Auto, settings, {{text}, {bin}, {text}, {text}, {bin}}, false);
  EXPECT_EQ(firstBytes[2] & 0xA0, 0xA0) << "a new model";
  EXPECT_EQ(firstBytes[3] & 0xA0, 0xA0) << "a new model";
}

// With chooseOrder the model's order comes from the trial set and its memory is the one
// given (the writer passes its cap): the PPM block header says so.
TEST_F(AutoCoding, ChosenOrderAndMemoryInTheHeader) {
  PpmSettings settings{6, 3, true};
  MixedEncoder encoder(5, Coding::Auto, settings);
  Bytes text = ppmdata::Sources(ZOP_SOURCE_DIR, 200000);
  std::vector<Bytes> outs;
  ASSERT_TRUE(encoder.EncodeGroup({GroupFile{text.data(), text.size()}}, false, outs));
  ASSERT_GE(outs[0].size(), 2u);
  EXPECT_EQ(outs[0][0] & 0xA0, 0xA0);
  uint32_t orderBits = outs[0][0] & 0x1F;
  EXPECT_TRUE(orderBits + 1 == 5 || orderBits + 1 == 8 || orderBits + 1 == 12) << orderBits;
  EXPECT_EQ(outs[0][1], 2) << "3 MB";
}

// The PPM trial codes in slices: slices in a row give the bytes of one Encode, also where a
// run of the previous byte (coded as one escape) or the escape byte itself lies across a
// slice's end, and at a slice's first byte (which continues a run of the slice before).
TEST_F(AutoCoding, SlicedPpmCodingEqualsOneCoding) {
  Bytes data = ppmdata::Text(20000, 11);
  const size_t cuts[] = {1000, 1030, 1100, 5000, 5001, 9000, 9063, 9064, 15000};
  data.insert(data.begin() + 1000, 300, 'x');   // a run over the cuts at 1030 and 1100
  data.insert(data.begin() + 5000, 64, 'y');    // a run of exactly 64 from a cut on
  data.insert(data.begin() + 9000, 63, 'z');    // 63, then a cut, then more of the same
  data.insert(data.begin() + 9063, 70, 'z');
  for (size_t i = 14990; i < 15010; i++) data[i] = 2;  // the escape byte across a cut
  std::vector<Bytes> outs(2);
  for (int sliced = 0; sliced < 2; sliced++) {
    PpmEncoder enc;
    enc.BeginBlock(true, 6, 4, -1, outs[sliced]);
    if (sliced) {
      size_t at = 0;
      for (size_t cut : cuts) {
        ASSERT_TRUE(enc.Encode(data.data(), data.size(), at, cut));
        ASSERT_GE(at, cut);
      }
      ASSERT_TRUE(enc.Encode(data.data(), data.size(), at, data.size()));
      EXPECT_EQ(at, data.size());
    } else {
      ASSERT_TRUE(enc.Encode(data.data(), data.size()));
    }
    ASSERT_TRUE(enc.EndFile());
  }
  EXPECT_TRUE(outs[0] == outs[1]);
}

// A stretch of text and then a copy of machine code already in the window: PPM leads on
// the text and loses on the copy (which LZ codes in a few matches), so its trial stops
// halfway. The stretch goes to LZ, and the model is the one before the trial: the text
// after it continues that model in PPM (no new model) and decodes bit for bit. A stretch
// of random bytes gets no PPM trial; the order is chosen on the text after it.
TEST_F(AutoCoding, AbandonedTrialLeavesTheModelAsItWas) {
  size_t m = MixedEncoder::kStretch;
  Bytes code = Binary(m / 2);
  Bytes textFirst = ppmdata::Text(300000, 12), textAfter = ppmdata::Text(300000, 13);
  Bytes lead = Join({ppmdata::Text(m / 2 - 1000, 14), code});
  const std::vector<std::vector<Bytes>> groups = {{textFirst}, {code}, {lead}, {textAfter}};
  std::vector<size_t> automatic = RoundTrip(Coding::Auto, PpmSettings{6, 16}, groups, true);
  std::vector<size_t> lz = RoundTrip(Coding::Lz, PpmSettings{6, 16}, groups, true);
  ASSERT_EQ(firstBytes.size(), 8u);
  EXPECT_EQ(firstBytes[0] & 0xA0, 0xA0) << "text in PPM, a new model";
  EXPECT_EQ(firstBytes[1] & 0x80, 0) << "code in LZ";
  EXPECT_LE(automatic[2] * 100, lz[2] * 101) << "text with the copied code in LZ";
  EXPECT_EQ(firstBytes[3] & 0xA0, 0x80) << "text in PPM, the model goes on";

  std::mt19937 rng(15);
  Bytes noise(m / 2);
  for (uint8_t& b : noise) b = uint8_t(rng());
  firstBytes.clear();
  PpmSettings choose{6, 16, true};
  RoundTrip(Coding::Auto, choose, {{noise}, {textFirst}}, true, 5);
  EXPECT_EQ(firstBytes[0] & 0x80, 0) << "noise in LZ";
  ASSERT_EQ(firstBytes[1] & 0xA0, 0xA0) << "text in PPM, a new model";
  uint32_t order = (firstBytes[1] & 0x1F) + 1u;
  EXPECT_TRUE(order == 5 || order == 8 || order == 12) << order;
}

}  // namespace

namespace {

// A filtered file's records go into whichever coding wins, and both codings share the
// stream's filter numbering: catalogs with strings of text (PPM wins) and one between them
// whose strings repeat one piece of noise (LZ wins), one solid stream through one decoder.
TEST(AutoCodingFiltered, CatalogsCarryTheirRecordsInPpmAndLzBlocks) {
  StubShell shell;
  MixedEncoder encoder(3, Coding::Auto, PpmSettings{8, 16});
  const Bytes text = ppmdata::Text(300000, 5), noise = testdata::NoiseBytes(20000, 6);
  Bytes repeats;
  for (int k = 0; k < 20; k++) repeats.insert(repeats.end(), noise.begin(), noise.end());
  LzMemoryStream stream;
  Unpacker unpacker(&stream, &stream);
  unpacker.init();
  struct File {
    Bytes data;
    bool ppm;  // the coding it must get
  } files[] = {
      {testdata::Catalog(3000, false, text, 1), true},
      // Over 256 KB: the LZ file ends asking for new tables, so the next file starts with
      // its block header, whose bit 7 tells the coding.
      {testdata::Catalog(4000, false, repeats, 2), false},
      {testdata::Catalog(3000, true, text, 3), true},
  };
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE("file " + std::to_string(i));
    const Bytes& data = files[i].data;
    std::vector<FilterBlock> plan = PlanCatalogFilters(data.data(), data.size());
    ASSERT_FALSE(plan.empty());
    Bytes filtered = ApplyFilters(plan, data.data(), data.size());
    Bytes out;
    ASSERT_TRUE(encoder.EncodeFiltered(filtered.data(), filtered.size(), i > 0, plan, out));
    EXPECT_EQ((out[0] & 0x80) != 0, files[i].ppm);
    stream.SetInput(out);
    stream.out.clear();
    unpacker.setTargetSize(int64(data.size()));
    unpacker.unpack(29, i > 0);
    EXPECT_TRUE(stream.out == data) << "differs";
  }
}

}  // namespace

namespace {

// Lines drawn from 3000 short phrases of text: long contexts pay once the phrases have come
// round.
Bytes Phrases(size_t size, uint32_t seed) {
  std::vector<Bytes> phrases;
  for (uint32_t k = 0; k < 3000; k++) phrases.push_back(ppmdata::Text(12 + k % 20, 100 + k));
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const Bytes& p = phrases[rng() % phrases.size()];
    out.insert(out.end(), p.begin(), p.end());
    out.push_back('\n');
  }
  out.resize(size);
  return out;
}

// The order of a stream whose first file is small is chosen again on more data: the small
// file's block and the large file's after it start models of the orders that trials on
// each alone pick, where those differ.
TEST(AutoCodingOrder, ChosenAgainOnMoreThanASmallFirstFile) {
  StubShell shell;
  const Bytes small = Phrases(3000, 11), large = Phrases(400000, 12);
  auto firstHeader = [](const std::vector<Bytes>& files, size_t which) {
    MixedEncoder encoder(5, Coding::Auto, PpmSettings{6, 16, true});
    Bytes header;
    for (size_t i = 0; i < files.size(); i++) {
      std::vector<Bytes> outs;
      EXPECT_TRUE(encoder.EncodeGroup({GroupFile{files[i].data(), files[i].size()}}, i > 0, outs));
      if (i == which) header = outs[0];
    }
    return header;
  };
  Bytes smallAlone = firstHeader({small}, 0), largeAlone = firstHeader({large}, 0);
  Bytes largeAfterSmall = firstHeader({small, large}, 1);
  ASSERT_FALSE(smallAlone.empty());
  ASSERT_FALSE(largeAfterSmall.empty());
  // Both alone start PPM models (bit 7, reset bit 5); their orders differ for this text.
  ASSERT_EQ(smallAlone[0] & 0xA0, 0xA0);
  ASSERT_EQ(largeAlone[0] & 0xA0, 0xA0);
  ASSERT_NE(smallAlone[0] & 0x1F, largeAlone[0] & 0x1F) << "the test's texts pick the same order";
  EXPECT_EQ(largeAfterSmall[0] & 0xA0, 0xA0) << "no new model for the large file";
  EXPECT_EQ(largeAfterSmall[0] & 0x1F, largeAlone[0] & 0x1F);
}

}  // namespace
