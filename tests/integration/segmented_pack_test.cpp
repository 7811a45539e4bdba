// zop a with files longer than the writer's read size (FileCoder::kSegment): such a file is
// read and coded a segment at a time and goes out packed as it is coded. A file of image
// rows that run over the first segment's end, then x86 code, text, random bytes and zeros,
// packed with each coding, solid after a small file, in volumes and encrypted, must test
// clean and extract bit-exact.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "encode/file_coder.h"
#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

void PutLe(std::string& s, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) s[at + i] = char(v >> (8 * i));
}

// A 24-bit BMP of smooth pixel rows.
std::string Bitmap(uint32_t width, uint32_t height) {
  uint32_t stride = (width * 3 + 3) & ~3u;
  std::string s(54 + size_t(stride) * height, '\0');
  s[0] = 'B';
  s[1] = 'M';
  PutLe(s, 2, uint32_t(s.size()), 4);
  PutLe(s, 10, 54, 4);
  PutLe(s, 14, 40, 4);
  PutLe(s, 18, width, 4);
  PutLe(s, 22, height, 4);
  PutLe(s, 26, 1, 2);
  PutLe(s, 28, 24, 2);
  for (uint32_t y = 0; y < height; y++)
    for (uint32_t x = 0; x < width * 3; x++)
      s[54 + size_t(y) * stride + x] = char((x / 3) * (x % 3 + 1) + y * 2 + (x * y >> 9));
  return s;
}

// Bytes that look like x86 code: near calls among other instructions.
std::string Code(size_t size, uint32_t seed) {
  std::string noise = testdata::Noise(size, seed);
  std::string s;
  for (size_t i = 0; s.size() + 8 < size; i++) {
    s += noise.substr(i * 3 % (size - 16), 3 + i % 5);
    s += '\xE8';
    uint32_t target = uint32_t(i * 37 % 4096) - 2048;
    for (int k = 0; k < 4; k++) s += char(target >> (8 * k));
  }
  s.resize(size, '\x90');
  return s;
}

std::string Text(size_t size) {
  static const char* words[] = {"segment", "window ", "archive", "stream ", "install", "folder "};
  std::string s;
  for (size_t i = 0; s.size() < size; i++) s += words[(i * 7 + i / 13) % 6];
  s.resize(size);
  return s;
}

class SegmentedPack : public ::testing::Test {
 protected:
  void SetUp() override {
    // The image's rows run on past the first segment (blocks planned there for later ones).
    std::string data = Bitmap(1500, 1900);
    ASSERT_GT(data.size(), FileCoder::kSegment);
    data += Code(size_t(1) << 20, 3);
    data += Text(size_t(1) << 20);
    data += testdata::Noise(size_t(300) << 10, 4);
    data += std::string(size_t(200) << 10, '\0');
    big_ = data;
    mkdir((dir_ / "src").c_str(), 0755);
    ASSERT_TRUE(WriteFileBytes(dir_ / "src/big.bin", big_));
    ASSERT_TRUE(WriteFileBytes(dir_ / "src/a small one.txt", "a small file first\n"));
  }

  // Packs src with options, then tests and extracts the archive; the big file must come back.
  void RoundTrip(const std::vector<std::string>& options, const std::string& label) {
    SCOPED_TRACE(label);
    RemoveTree(dir_ / "out");
    std::vector<std::string> args{"a"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir_ / "out/a.zop");
    args.push_back(dir_ / "src");
    mkdir((dir_ / "out").c_str(), 0755);
    ZopRun pack = RunZop(args);
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    ZopRun test = RunZop({"t", "-p", "pw", dir_ / "out/a.zop"});
    ASSERT_EQ(test.exitCode, 0) << test.err;
    ZopRun extract = RunZop({"x", "-p", "pw", "-o", dir_ / "out/x", dir_ / "out/a.zop"});
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    std::string back;
    ASSERT_TRUE(ReadFileBytes(dir_ / "out/x/src/big.bin", back));
    ASSERT_EQ(back.size(), big_.size());
    EXPECT_TRUE(back == big_);
  }

  TempDir dir_;
  std::string big_;
};

TEST_F(SegmentedPack, EachCodingExtractsBitExact) {
  struct Case {
    std::vector<std::string> options;
    const char* label;
  } cases[] = {
      {{"-m1"}, "lz, level 1"},
      {{"-m1", "-c", "ppm"}, "ppm"},
      {{"-m1", "-c", "auto", "-s"}, "auto, solid after a small file"},
      {{"-m1", "-v", "3m"}, "volumes"},
      {{"-m1", "-hp", "pw"}, "encrypted headers and data"},
  };
  for (const Case& c : cases) RoundTrip(c.options, c.label);
}

}  // namespace
