// Filters chosen by measurement (ChooseFilters): raw images get RGB prediction (24-bit
// pixels) or delta over 4 bytes (32-bit), tables of fixed-size records get delta over their
// record size, the tables of message catalogs delta over 8 bytes, x86 code from 32-bit Windows programs its call translation, and random data
// nothing; each file kept filtered packs smaller than without and decodes bit-exact.
#include <gtest/gtest.h>

#include <math.h>
#include <random>
#include <string>
#include <vector>

#include "encode/filter_encoder.h"
#include "encode/lz_encoder.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/unit/lz_memory_stream.h"
#include "unpack/unpacker.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr StandardFilter kEither = StandardFilter(99);  // a case where either outcome is right

void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A smooth picture with a little noise, `bytes` per pixel (blue, green, red, alpha), rows of
// `stride` bytes (padding zero).
Bytes Pixels(uint32_t width, uint32_t height, uint32_t bytes, uint32_t stride, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  for (uint32_t y = 0; y < height; y++) {
    size_t rowStart = b.size();
    for (uint32_t x = 0; x < width; x++) {
      double v = 100 + 60 * sin(x * 0.05) + 50 * cos(y * 0.07) + 20 * sin((x + y) * 0.013);
      int noise = int(rng() % 7) - 3;
      b.push_back(uint8_t(int(v * 0.8) + noise));
      b.push_back(uint8_t(int(v) + noise));
      b.push_back(uint8_t(int(v * 1.1) + 10 + noise));
      if (bytes == 4) b.push_back(255);
    }
    while (b.size() - rowStart < stride) b.push_back(0);
  }
  return b;
}

Bytes Bmp(int32_t width, int32_t height, uint32_t bits) {
  uint32_t bytes = bits / 8;
  uint32_t stride = bits == 24 ? (uint32_t(width) * 3 + 3) & ~3u : uint32_t(width) * 4;
  Bytes pixels = Pixels(uint32_t(width), uint32_t(height < 0 ? -height : height), bytes, stride, 7);
  Bytes b = {'B', 'M'};
  Put32(b, uint32_t(54 + pixels.size()));
  Put32(b, 0);
  Put32(b, 54);  // pixel data
  Put32(b, 40);  // info header
  Put32(b, uint32_t(width));
  Put32(b, uint32_t(height));
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);  // not compressed
  Put32(b, uint32_t(pixels.size()));
  for (int i = 0; i < 4; i++) Put32(b, 0);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes Tga(uint32_t width, uint32_t height, uint32_t bits) {
  Bytes b = {5, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 5 bytes of image id follow the header
  Put16(b, width);
  Put16(b, height);
  b.push_back(uint8_t(bits));
  b.push_back(0);
  for (char c : std::string("image")) b.push_back(uint8_t(c));
  Bytes pixels = Pixels(width, height, bits / 8, width * bits / 8, 8);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// Records of 12 bytes: a running number, a slowly rising value and two small coordinates.
Bytes Table(size_t records) {
  std::mt19937 rng(9);
  Bytes b;
  uint32_t value = 100000;
  for (size_t i = 0; i < records; i++) {
    Put32(b, uint32_t(1000 + i));
    value += rng() % 50;
    Put32(b, value);
    Put16(b, uint32_t(500 + rng() % 20));
    Put16(b, uint32_t(i / 10));
  }
  return b;
}

// Words for the strings of a message catalog.
Bytes Words() {
  static const char* words[] = {"open", "file", "the", "cannot", "folder", "write", "%s",
                                "error", "setup", "read", "of", "install"};
  std::mt19937 rng(10);
  std::string s;
  while (s.size() < 200000) s += std::string(words[rng() % 12]) + " ";
  return Bytes(s.begin(), s.end());
}

class FilterChoice : public ::testing::Test {
 protected:
  // Packs data with the plan (none when empty) by a fresh encoder and decodes it.
  size_t PackAndCheck(const Bytes& data, std::vector<FilterBlock> plan) {
    LzEncoder encoder(3);
    Bytes packed;
    if (plan.empty()) {
      encoder.EncodeFile(data.data(), data.size(), false, packed);
    } else {
      Bytes filtered = ApplyFilters(plan, data.data(), data.size());
      encoder.EncodeFile(filtered.data(), filtered.size(), false, packed, plan);
    }
    LzMemoryStream stream;
    Unpacker unpacker(&stream, &stream);
    unpacker.init();
    stream.SetInput(packed);
    unpacker.setTargetSize(int64(data.size()));
    unpacker.unpack(29, false);
    EXPECT_TRUE(stream.out == data) << "differs";
    return packed.size();
  }
  StubShell shell_;
};

TEST_F(FilterChoice, ImagesTablesAndNoise) {
  struct Case {
    const char* name;
    Bytes data;
    StandardFilter filter;  // of every block; kFilterNone: no plan
    uint32_t channels;      // R0 of the first block
    uint64_t firstStart;    // where the pixels begin
  } cases[] = {
      {"BMP 24-bit", Bmp(200, 300, 24), kFilterRgbPredict, 600, 54},
      {"BMP 24-bit, top-down", Bmp(120, -250, 24), kFilterRgbPredict, 360, 54},
      // Padded rows put the colours of the row above out of step: measurement decides.
      {"BMP 24-bit, padded rows", Bmp(101, 250, 24), kEither, 304, 54},
      {"BMP 32-bit", Bmp(160, 200, 32), kFilterDeltaDecode, 4, 54},
      {"TGA 24-bit", Tga(256, 240, 24), kFilterRgbPredict, 768, 23},
      {"TGA 32-bit", Tga(128, 200, 32), kFilterDeltaDecode, 4, 23},
      {"table", Table(30000), kFilterDeltaDecode, 12, 0},
      // The tables of 8-byte records after the 28-byte header, not the strings.
      {"message catalog", testdata::Catalog(6000, false, Words(), 3), kFilterDeltaDecode, 8, 28},
      {"message catalog, big-endian", testdata::Catalog(6000, true, Words(), 4), kFilterDeltaDecode,
       8, 28},
      {"random", testdata::NoiseBytes(300000, 4), kFilterNone, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FilterBlock> plan = ChooseFilters(c.data.data(), c.data.size());
    if (c.filter == kFilterNone || (c.filter == kEither && plan.empty())) {
      EXPECT_TRUE(plan.empty());
      continue;
    }
    ASSERT_FALSE(plan.empty()) << PlanFilters(c.data.data(), c.data.size()).size()
                               << " blocks planned, not chosen: "
                               << PackAndCheck(c.data, PlanFilters(c.data.data(), c.data.size()))
                               << " bytes with, " << PackAndCheck(c.data, {}) << " without";
    EXPECT_EQ(plan[0].start, c.firstStart);
    EXPECT_EQ(plan[0].channels, c.channels);
    for (const FilterBlock& b : plan) {
      if (c.filter != kEither) {
        EXPECT_EQ(b.filter, c.filter);
      }
      EXPECT_LT(b.length, 0x1E000u);
    }
    size_t with = PackAndCheck(c.data, plan);
    size_t without = PackAndCheck(c.data, {});
    EXPECT_LT(with, without);
  }
}

// A catalog's plan covers its tables and hash table, contiguous, and nothing of the strings;
// a header whose tables do not fit the file plans nothing.
TEST(CatalogFilters, TablesOnlyAndSaneHeadersOnly) {
  const uint32_t count = 20000, hashSize = count * 4 / 3 | 1;
  const uint64_t end = 28 + 16 * uint64_t(count) + 4 * uint64_t(hashSize);
  for (bool big : {false, true}) {
    Bytes mo = testdata::Catalog(count, big, Words(), 5);
    std::vector<FilterBlock> plan = PlanCatalogFilters(mo.data(), mo.size());
    ASSERT_GT(plan.size(), 1u);
    uint64_t at = 28;
    for (const FilterBlock& b : plan) {
      EXPECT_EQ(b.start, at);
      EXPECT_EQ(b.filter, kFilterDeltaDecode);
      EXPECT_EQ(b.channels, 8u);
      at += b.length;
    }
    EXPECT_EQ(at, end);
  }
  struct Case {
    const char* name;
    size_t field;  // byte offset of a 32-bit header field to change
    uint32_t value;
  } damaged[] = {
      {"not a catalog", 0, 0x12345678},
      {"no messages", 8, 0},
      {"tables past the end", 16, 0x7FFFFFF0},
      {"tables inside the header", 12, 4},
      {"hash table past the end", 20, 0x40000000},
  };
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.name);
    Bytes mo = testdata::Catalog(100, false, Words(), 6);
    for (int k = 0; k < 4; k++) mo[c.field + k] = uint8_t(c.value >> (8 * k));
    EXPECT_TRUE(PlanCatalogFilters(mo.data(), mo.size()).empty());
  }
}

// 32-bit Windows code from this machine (our own i686 module, the cross compiler's DLLs):
// the call translation is chosen and packs smaller, except after the same code. Skipped
// where none is installed.
TEST_F(FilterChoice, X86OnI686Code) {
  const std::string candidates[] = {std::string(ZOP_SOURCE_DIR) + "/build/win32/zopsfx.exe",
                                    "/usr/i686-w64-mingw32/lib/zlib1.dll",
                                    "/usr/i686-w64-mingw32/lib/libwinpthread-1.dll"};
  int tried = 0;
  for (const std::string& path : candidates) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes) || bytes.size() < 0x10000) continue;
    SCOPED_TRACE(path);
    tried++;
    Bytes data(bytes.begin(), bytes.end());
    std::vector<FilterBlock> plan = ChooseFilters(data.data(), data.size());
    ASSERT_FALSE(plan.empty());
    EXPECT_TRUE(plan[0].filter == kFilterCallTranslate || plan[0].filter == kFilterCallJumpTranslate);
    EXPECT_LT(PackAndCheck(data, plan), PackAndCheck(data, {}));
    // After a history that holds the same code (a solid stream), the unfiltered bytes match
    // it and the translated ones do not: no filter.
    EXPECT_TRUE(ChooseFilters(data.data(), data.size(), data.data(), data.size()).empty());
  }
  if (tried == 0) GTEST_SKIP() << "no 32-bit Windows code on this machine";
}

// The trials see only the history's last bytes (a few times the measured size): the
// same code at the end of 2 MB of other bytes still counts, and the filter is left out.
TEST_F(FilterChoice, HistoryEndsWithTheSameCode) {
  std::string bytes;
  const std::string path = std::string(ZOP_SOURCE_DIR) + "/build/win32/zopsfx.exe";
  if (!ReadFileBytes(path, bytes) || bytes.size() < 0x10000)
    GTEST_SKIP() << "no 32-bit module built";
  Bytes data(bytes.begin(), bytes.end());
  ASSERT_FALSE(ChooseFilters(data.data(), data.size()).empty());
  std::mt19937 rng(21);
  Bytes history(size_t(2) << 20);
  for (uint8_t& b : history) b = uint8_t(rng() % 7);
  history.insert(history.end(), data.begin(), data.end());
  EXPECT_TRUE(ChooseFilters(data.data(), data.size(), history.data(), history.size()).empty());
}

}  // namespace
