// zop a with PPM: archives in each coding, solid and not, encrypted, are tested and
// extracted by the engine bit for bit; text shrinks more than with LZ; option errors.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/ppm_test_data.h"

namespace {

std::string S(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class PpmArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunProgram("/bin/mkdir", {"-p", dir_ / "in/sub"}).exitCode, 0);
    files_ = {
        {"in/readme.txt", S(ppmdata::Text(150000, 1))},
        {"in/sub/code.cpp", S(ppmdata::Sources(ZOP_SOURCE_DIR, 100000))},
        {"in/data.bin", S(ppmdata::Binary(120000, 2))},
        {"in/mixed.dat", S(ppmdata::Text(70000, 3)) + S(ppmdata::Binary(140000, 4))},
        {"in/small.txt", "a few words\n"},
    };
    for (const auto& f : files_) ASSERT_TRUE(WriteFileBytes(dir_ / f.first, f.second));
  }
  // Packs in/ with the options, tests and extracts the archive, and compares every file.
  // Returns the archive's size.
  size_t PackAndCheck(const std::vector<std::string>& options, const std::string& name) {
    std::vector<std::string> args = {"a"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir_ / name);
    args.push_back(dir_ / "in");
    ZopRun made = RunZop(args);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    std::vector<std::string> pw;
    for (size_t i = 0; i + 1 < options.size(); i++)
      if (options[i] == "-p") pw = {"-p", options[i + 1]};
    std::vector<std::string> test = {"t"};
    test.insert(test.end(), pw.begin(), pw.end());
    test.push_back(dir_ / name);
    EXPECT_EQ(RunZop(test).exitCode, 0);
    std::string out = dir_ / ("out-" + name);
    std::vector<std::string> x = {"x", "-y", "-o", out};
    x.insert(x.end(), pw.begin(), pw.end());
    x.push_back(dir_ / name);
    ZopRun extracted = RunZop(x);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    for (const auto& f : files_) {
      std::string got;
      EXPECT_TRUE(ReadFileBytes(out + "/" + f.first, got)) << f.first;
      EXPECT_TRUE(got == f.second) << f.first << " differs";
    }
    std::string bytes;
    ReadFileBytes(dir_ / name, bytes);
    return bytes.size();
  }

  // Packed size by entry name, from zop lt.
  std::map<std::string, std::string> PackedSizes(const std::string& name) {
    std::map<std::string, std::string> sizes;
    for (const std::string& line : SplitLines(RunZop({"lt", dir_ / name}).out)) {
      std::vector<std::string> f = SplitTabs(line);
      if (f.size() > 2) sizes[f[0]] = f[2];
    }
    return sizes;
  }

  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(PpmArchive, EveryCodingSolidAndNot) {
  size_t lz = PackAndCheck({"-c", "lz"}, "lz.zop");
  size_t ppm = PackAndCheck({"-c", "ppm"}, "ppm.zop");
  size_t automatic = PackAndCheck({"-c", "auto"}, "auto.zop");
  PackAndCheck({"-c", "ppm", "-s", "-mo", "12", "-mm", "2"}, "ppm-solid.zop");
  PackAndCheck({"-c", "auto", "-s", "-m5"}, "auto-solid.zop");
  PackAndCheck({"-c", "auto", "-s", "-p", "secret"}, "auto-encrypted.zop");
  EXPECT_LT(automatic, lz);
  EXPECT_LT(ppm, lz);
  // The automatic choice codes the text files as PPM does and the binary one as LZ does.
  std::map<std::string, std::string> lzSizes = PackedSizes("lz.zop"),
                                     ppmSizes = PackedSizes("ppm.zop"),
                                     autoSizes = PackedSizes("auto.zop");
  ASSERT_EQ(autoSizes.count("in/readme.txt"), 1u);
  EXPECT_NE(ppmSizes["in/readme.txt"], lzSizes["in/readme.txt"]);
  EXPECT_EQ(autoSizes["in/readme.txt"], ppmSizes["in/readme.txt"]);
  EXPECT_EQ(autoSizes["in/sub/code.cpp"], ppmSizes["in/sub/code.cpp"]);
  EXPECT_EQ(autoSizes["in/data.bin"], lzSizes["in/data.bin"]);
}

TEST_F(PpmArchive, OptionErrors) {
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"-c", "zip"}, {"-mo", "1"}, {"-mo", "65"}, {"-mm", "0"},
        {"-mm", "257"}, {"-mo", "6x"}, {"-c"}}) {
    std::vector<std::string> args = {"a"};
    args.insert(args.end(), bad.begin(), bad.end());
    args.push_back(dir_ / "bad.zop");
    args.push_back(dir_ / "in");
    ZopRun run = RunZop(args);
    EXPECT_NE(run.exitCode, 0) << bad[0];
    EXPECT_FALSE(FileExists(dir_ / "bad.zop"));
  }
}

// zop t/x --max-ppm-memory: an entry whose model asks for more memory is refused with both sizes
// (exit 3, as damaged data; nothing of it is written); as much as it asks passes; a size
// outside 1..256 is a usage error.
TEST_F(PpmArchive, MaxPpmRefusesLargerModels) {
  const std::string archive = dir_ / "mm20.zop";
  ZopRun made = RunZop({"a", "-c", "ppm", "-mm", "20", archive, dir_ / "in/readme.txt"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string out = dir_ / "out-mm";
  struct Row {
    std::vector<std::string> args;
    int exitCode;
  };
  const Row rows[] = {
      {{"t", "--max-ppm-memory", "20", archive}, 0},
      {{"t", "--max-ppm-memory", "19", archive}, 3},
      {{"x", "-y", "-o", out, "--max-ppm-memory", "8", archive}, 3},
  };
  for (const Row& row : rows) {
    ZopRun run = RunZop(row.args);
    SCOPED_TRACE(row.args[0] + " --max-ppm-memory " + row.args[row.args.size() - 2]);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    if (row.exitCode == 0) continue;
    EXPECT_NE(run.err.find("mm20.zop"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("readme.txt asks for 20 MB of PPM model memory, more than the " +
                           row.args[row.args.size() - 2] + " MB allowed"),
              std::string::npos)
        << run.err;
  }
  EXPECT_FALSE(FileExists(out + "/readme.txt"));
  for (const char* bad : {"0", "257", "8x", ""}) {
    ZopRun run = RunZop({"t", "--max-ppm-memory", bad, archive});
    EXPECT_EQ(run.exitCode, 2) << bad;
    EXPECT_NE(run.err.find("--max-ppm-memory"), std::string::npos) << run.err;
  }
}

}  // namespace
