// zop a with one thread and with two: the same archive byte for byte. Automatic coding
// tries a stretch in LZ and in PPM at once on two threads and judges the race afterwards,
// and the filters are measured with and without at once; a difference in that judgement, or in the
// state either coder is left in, shows in the bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// Text that PPM codes better than LZ: words drawn at random, the common ones more often.
std::string Manual(size_t size) {
  static const char* const words[] = {"install", "the",  "program", "folder", "setup", "options",
                                      "files",   "and",  "to",      "of",     "in",    "a",
                                      "is",      "for",  "you",     "with",   "that",  "on",
                                      "this",    "are",  "be",      "it",     "as",    "can",
                                      "by",      "or",   "your",    "will",   "from",  "not"};
  const uint32_t count = sizeof(words) / sizeof(words[0]);
  std::string s;
  for (uint32_t x = 12345; s.size() < size;) {
    x = (x * 1103515245u + 12345u) & 0x7fffffffu;
    uint32_t r = (x >> 8) % 1000;
    s += words[std::min(r * r / (1000000 / count + 1), count - 1)];
    s += (x >> 4) % 17 == 0 ? ".\n" : " ";
  }
  s.resize(size);
  return s;
}

class PackThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir_ / "src").c_str(), 0755);
    // In the order packed: text whose stretch chooses the PPM order, program code (LZ
    // always), text tried in both codings at once (PPM wins), bytes that nothing shrinks
    // (LZ, right after a PPM stretch), and small files that go together into one stretch.
    ASSERT_TRUE(WriteFileBytes(dir_ / "src/a-manual.txt", Manual(size_t(300) << 10)));
    std::string code;
    ASSERT_TRUE(ReadFileBytes(ZOP_BIN, code));
    code.resize(std::min(code.size(), size_t(200) << 10));
    ASSERT_TRUE(WriteFileBytes(dir_ / "src/b-code.bin", code));
    ASSERT_TRUE(WriteFileBytes(dir_ / "src/c-guide.txt", Manual(size_t(700) << 10).substr(999)));
    ASSERT_TRUE(WriteFileBytes(dir_ / "src/d-noise.bin", testdata::Noise(size_t(100) << 10, 7)));
    for (int i = 0; i < 4; i++)
      ASSERT_TRUE(WriteFileBytes(dir_ / ("src/e-note" + std::to_string(i) + ".txt"),
                                 Manual(size_t(3000) * (i + 1)).substr(size_t(i) * 100)));
  }

  std::string Pack(const std::vector<std::string>& options, const char* threads) {
    std::string archive = dir_ / (std::string("a") + threads + ".zop");
    std::vector<std::string> args{"a", threads};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(archive);
    args.push_back("src");
    ZopRunOptions run;
    run.cwd = dir_.path();
    run.env = {"SOURCE_DATE_EPOCH=1"};
    ZopRun pack = RunZop(args, run);
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(archive, bytes));
    return bytes;
  }

  TempDir dir_;
};

TEST_F(PackThreads, OneThreadAndTwoGiveTheSameArchive) {
  struct Case {
    std::vector<std::string> options;
    const char* label;
  } cases[] = {
      {{"-m5", "-s", "-c", "auto"}, "zop sfx's default: the order chosen, then both trials at once"},
      {{"-m5", "-c", "auto"}, "automatic, each file a stream of its own"},
      {{"-m3", "-s", "-c", "auto", "-mo", "8"}, "automatic with the order given: at once from the start"},
      {{"-m5", "-s", "-c", "ppm"}, "ppm"},
      {{"-m5", "-s"}, "lz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string one = Pack(c.options, "-mt1");
    std::string two = Pack(c.options, "-mt2");
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(one == two) << "sizes " << one.size() << " and " << two.size();
    ZopRun test = RunZop({"t", dir_ / "a-mt2.zop"});
    EXPECT_EQ(test.exitCode, 0) << test.err;
  }
}

}  // namespace
