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

// Bytes of this test program: machine code, which LZ codes smaller than PPM (the synthetic
// binary data of ppmdata suits PPM better).
std::string MachineCode(size_t size) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes("/proc/self/exe", bytes));
  return bytes.size() >= 65536 + size ? bytes.substr(65536, size) : std::string(size, 'x');
}

class PpmArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunProgram("/bin/mkdir", {"-p", dir_ / "in/sub"}).exitCode, 0);
    files_ = {
        {"in/readme.txt", S(ppmdata::Text(150000, 1))},
        {"in/sub/code.cpp", S(ppmdata::Sources(ZOP_SOURCE_DIR, 100000))},
        {"in/data.bin", MachineCode(120000)},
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
  // The automatic choice codes the text files as PPM does, and the binary one no larger than
  // LZ does (where a filter other than x86 is planned for it, PPM with that filter may win).
  std::map<std::string, std::string> lzSizes = PackedSizes("lz.zop"),
                                     ppmSizes = PackedSizes("ppm.zop"),
                                     autoSizes = PackedSizes("auto.zop");
  ASSERT_EQ(autoSizes.count("in/readme.txt"), 1u);
  EXPECT_NE(ppmSizes["in/readme.txt"], lzSizes["in/readme.txt"]);
  EXPECT_EQ(autoSizes["in/readme.txt"], ppmSizes["in/readme.txt"]);
  EXPECT_EQ(autoSizes["in/sub/code.cpp"], ppmSizes["in/sub/code.cpp"]);
  EXPECT_LE(std::stoul(autoSizes["in/data.bin"]), std::stoul(lzSizes["in/data.bin"]));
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

// At -m5 the model takes the memory cap (-mc, default 64 MB) and an order chosen by trial;
// an explicit -mm or -mo wins. The PPM block header right after the one file's header
// shows order and memory (flag byte with bit 5 for a new model, then megabytes - 1).
TEST_F(PpmArchive, BestLevelModelWithinTheMemoryCap) {
  struct Case {
    std::vector<std::string> options;
    int megabytes;
    int order;  // 0: one of the trial orders 5, 8, 12
  } cases[] = {{{"-m5"}, 64, 0},
               {{"-m5", "-mc", "3"}, 3, 0},
               {{"-m5", "-mc", "3", "-mm", "7"}, 7, 0},
               {{"-m5", "-mo", "4"}, 64, 4},
               {{"-m3"}, 16, 6},
               {{"-m3", "-mc", "8"}, 8, 6}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"a", "-c", "ppm"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.back());
    std::string archive = dir_ / "cap.zop";
    RunProgram("/bin/rm", {"-f", archive});
    args.push_back(archive);
    args.push_back(dir_ / "in/readme.txt");
    ZopRun made = RunZop(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(RunZop({"t", archive}).exitCode, 0);
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(archive, bytes));
    auto u16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
    size_t file = 7 + u16(7 + 5);  // signature, main header
    ASSERT_EQ(uint8_t(bytes[file + 2]), 0x74);
    size_t data = file + u16(file + 5);
    uint8_t flags = uint8_t(bytes[data]);
    ASSERT_EQ(flags & 0xA0, 0xA0);
    EXPECT_EQ(uint8_t(bytes[data + 1]) + 1, c.megabytes);
    int order = (flags & 0x1F) + 1;
    if (c.order) EXPECT_EQ(order, c.order);
    else EXPECT_TRUE(order == 5 || order == 8 || order == 12) << order;
  }
  for (const char* bad : {"0", "257", "x"}) {
    ZopRun run = RunZop({"a", "-mc", bad, dir_ / "bad.zop", dir_ / "in"});
    EXPECT_NE(run.exitCode, 0) << bad;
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
