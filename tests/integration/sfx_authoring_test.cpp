// Installer authoring with zop: reproducible archives and installers (the same bytes from
// the same tree, whatever order the folder listing gives, times clamped by
// SOURCE_DATE_EPOCH), the whole-file checksum, bytes appended behind the archive (as a
// signature adds them), the packing defaults, resource options' errors and where the module
// comes from.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "installer/pe_image.h"
#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

struct TreeFile {
  const char* path;  // "/" separated; a trailing "/" makes a folder
  size_t size;
};

const TreeFile kTree[] = {
    {"app/", 0},          {"app/b.txt", 300},       {"app/a.txt", 5000}, {"app/docs/", 0},
    {"app/docs/z.bin", 70000}, {"app/docs/m.txt", 12}, {"app/C.txt", 1},
};

// Writes the tree below root in the given order, each entry with the time `when`.
void WriteTree(const std::string& root, const std::vector<size_t>& order, time_t when) {
  for (size_t i : order) {
    std::string path = root + "/" + kTree[i].path;
    if (path.back() == '/') {
      path.pop_back();
      mkdir(path.c_str(), 0755);
    } else {
      ASSERT_TRUE(WriteFileBytes(path, testdata::Noise(kTree[i].size, uint32_t(i))));
    }
  }
  // Folders get their times last: writing files into them changes them.
  for (size_t k = order.size(); k-- > 0;) {
    std::string path = root + "/" + kTree[order[k]].path;
    if (path.back() == '/') path.pop_back();
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
}

std::string Read(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(path, bytes)) << path;
  return bytes;
}

std::vector<std::string> Times(const std::string& archive) {
  ZopRun run = RunZop({"lt", archive});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> times;
  for (const std::string& line : SplitLines(run.out)) times.push_back(SplitTabs(line).back());
  return times;
}

TEST(Reproducible, SameBytesWhateverTheListingOrder) {
  TempDir dir;
  mkdir((dir / "one").c_str(), 0755);
  mkdir((dir / "two").c_str(), 0755);
  // Two copies made in opposite orders at different times: their folders list differently.
  WriteTree(dir / "one", {0, 1, 2, 3, 4, 5, 6}, time(nullptr));
  WriteTree(dir / "two", {0, 3, 6, 5, 4, 2, 1}, time(nullptr) - 1000);
  ZopRunOptions epoch;
  epoch.env = {"SOURCE_DATE_EPOCH=1700000000"};
  for (const char* level : {"-m0", "-m3"}) {
    SCOPED_TRACE(level);
    for (const char* copy : {"one", "two"}) {
      ZopRun a = RunZop({"a", level, dir / (std::string(copy) + ".zop"), dir / (std::string(copy) + "/app")}, epoch);
      ASSERT_EQ(a.exitCode, 0) << a.err;
      ZopRun sfx = RunZop({"sfx", level, "--win64", "--version", "FileVersion=1.0.0.0", "-o",
                           dir / (std::string(copy) + ".exe"), dir / (std::string(copy) + "/app")}, epoch);
      ASSERT_EQ(sfx.exitCode, 0) << sfx.err;
    }
    EXPECT_EQ(Read(dir / "one.zop"), Read(dir / "two.zop"));
    EXPECT_EQ(Read(dir / "one.exe"), Read(dir / "two.exe"));
    std::vector<std::string> times = Times(dir / "one.exe");
    ASSERT_EQ(times.size(), 7u);
    for (const std::string& t : times) EXPECT_EQ(t.substr(0, 19), "2023-11-14T22:13:20");
  }
}

TEST(Reproducible, SourceDateEpochClampsOnlyLaterTimes) {
  TempDir dir;
  mkdir((dir / "old").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(dir / "old/new.txt", "new"));
  ASSERT_TRUE(WriteFileBytes(dir / "old/old.txt", "old"));
  struct timespec old[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "old/old.txt").c_str(), old, 0), 0);
  ZopRunOptions epoch;
  epoch.env = {"SOURCE_DATE_EPOCH=1700000001"};
  ZopRun a = RunZop({"a", dir / "t.zop", dir / "old/new.txt", dir / "old/old.txt"}, epoch);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  std::vector<std::string> times = Times(dir / "t.zop");
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0].substr(0, 19), "2023-11-14T22:13:21");
  EXPECT_EQ(times[1].substr(0, 19), "2001-01-01T00:00:00");

  for (const char* bad : {"SOURCE_DATE_EPOCH=yesterday", "SOURCE_DATE_EPOCH=-5", "SOURCE_DATE_EPOCH=99999999999999999999"}) {
    ZopRunOptions wrong;
    wrong.env = {bad};
    ZopRun run = RunZop({"a", dir / "u.zop", dir / "old"}, wrong);
    EXPECT_EQ(run.exitCode, 2) << bad;
    EXPECT_NE(run.err.find("SOURCE_DATE_EPOCH"), std::string::npos);
    EXPECT_FALSE(FileExists(dir / "u.zop"));
  }
}

// zop sfx packs for size unless told otherwise: the best level, a solid archive and automatic
// coding; -m, -s- and -c change each, as the listing's method and solid flag and the sizes
// show (the text goes to PPM by default: smaller than with -c lz).
TEST(Installer, DefaultsToTheBestLevelSolidAndEachCanChange) {
  TempDir dir;
  mkdir((dir / "app").c_str(), 0755);
  // Text that compresses at every level: lines of words in a pseudo-random order, which
  // PPM codes smaller than LZ.
  const char* words[] = {"the", "installer", "copies", "files", "into", "a", "folder", "and",
                         "starts", "setup", "when", "user", "agrees", "to", "licence", "of"};
  uint32_t seed = 12345;
  for (int i = 0; i < 5; i++) {
    std::string text;
    for (int line = 0; line < 200 + 50 * i; line++) {
      for (int w = 0; w < 8; w++) {
        seed = seed * 1103515245u + 12345u;
        text += std::string(w ? " " : "") + words[(seed >> 16) & 15];
      }
      text += "\n";
    }
    ASSERT_TRUE(WriteFileBytes(dir / ("app/f" + std::to_string(i) + ".txt"), text));
  }
  struct Case {
    std::vector<std::string> options;
    const char* method;
    bool solid;
  };
  const Case cases[] = {{{}, "5", true},
                        {{"-m3", "-s-"}, "3", false},
                        {{"-s-"}, "5", false},
                        {{"-m2"}, "2", true},
                        {{"-c", "lz", "-s"}, "5", true}};
  std::vector<size_t> sizes;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"sfx", "--win64"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", dir / "s.exe", dir / "app"});
    std::string options;
    for (const std::string& o : c.options) options += o + " ";
    SCOPED_TRACE("options: " + options);
    ZopRun sfx = RunZop(args);
    ASSERT_EQ(sfx.exitCode, 0) << sfx.err;
    ZopRun list = RunZop({"lt", dir / "s.exe"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    int files = 0;
    for (const std::string& line : SplitLines(list.out)) {
      std::vector<std::string> f = SplitTabs(line);
      ASSERT_GE(f.size(), 7u) << line;
      unsigned long flags = strtoul(f[6].c_str(), nullptr, 16);
      if ((flags & 0xE0) == 0xE0) continue;  // a folder
      EXPECT_EQ(f[4], c.method) << line;
      EXPECT_EQ((flags & 0x10) != 0, c.solid && files > 0) << line;
      files++;
    }
    EXPECT_EQ(files, 5);
    ZopRun test = RunZop({"t", dir / "s.exe"});
    EXPECT_EQ(test.exitCode, 0) << test.err;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(dir / "s.exe", bytes));
    sizes.push_back(bytes.size());
  }
  EXPECT_LT(sizes[0], sizes[4]) << "the default codes text smaller than -c lz";
}

// The checksum in the installer's header covers the whole file; bytes behind the archive
// (a signature's certificate table) leave listing and testing alone.
TEST(Installer, ChecksumCoversTheFileAndTrailingBytesAreIgnored) {
  TempDir dir;
  mkdir((dir / "p").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(dir / "p/data.bin", testdata::Noise(100000, 7)));
  for (const char* module : {"zopsfx32.exe", "zopsfx64.exe"}) {
    SCOPED_TRACE(module);
    std::string out = dir / "setup.exe";
    std::string bin = ZOP_BIN;
    std::string modulePath = bin.substr(0, bin.rfind('/') + 1) + module;
    std::string moduleBefore = Read(modulePath);
    ZopRun sfx = RunZop({"sfx", "--module", modulePath, "--admin", "-o", out, dir / "p"});
    ASSERT_EQ(sfx.exitCode, 0) << sfx.err;
    EXPECT_EQ(Read(modulePath), moduleBefore) << "the module file itself was changed";
    std::string bytes = Read(out);
    Bytes file(bytes.begin(), bytes.end());
    PeImage image;
    ASSERT_TRUE(image.Parse(file)) << image.Error();
    uint32_t stored = uint32_t(file[image.ChecksumOffset()]) | uint32_t(file[image.ChecksumOffset() + 1]) << 8 |
                      uint32_t(file[image.ChecksumOffset() + 2]) << 16 | uint32_t(file[image.ChecksumOffset() + 3]) << 24;
    EXPECT_EQ(stored, ComputePeChecksum(file, image.ChecksumOffset()));

    std::string signedLike = bytes + std::string(8 - bytes.size() % 8, '\0') + testdata::Noise(1500, 3);
    ASSERT_TRUE(WriteFileBytes(dir / "signed.exe", signedLike));
    ZopRun test = RunZop({"t", dir / "signed.exe"});
    EXPECT_EQ(test.exitCode, 0) << test.err;
    ZopRun list = RunZop({"lt", dir / "signed.exe"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(SplitLines(list.out).size(), 2u);
  }
}

TEST(Installer, ResourceOptionErrors) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "a.txt", "a"));
  ASSERT_TRUE(WriteFileBytes(dir / "bad.ico", "not an icon at all"));
  struct Case {
    std::vector<std::string> options;
    int code;
    const char* message;
  } cases[] = {
      {{"--icon", dir / "missing.ico"}, 6, "missing.ico"},
      {{"--icon", dir / "bad.ico"}, 2, "icon"},
      {{"--version", "Colour=blue"}, 2, "unknown version key"},
      {{"--version", "FileVersion"}, 2, "KEY=VALUE"},
      {{"--version", "FileVersion=1.x"}, 2, "FileVersion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    std::vector<std::string> args = {"sfx", "--win64"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", dir / "out.exe", dir / "a.txt"});
    ZopRun run = RunZop(args);
    EXPECT_EQ(run.exitCode, c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(dir / "out.exe"));
  }
}

// zop copied into an installed layout: modules next to it win over share/zopkit, which
// wins over nothing; zop --version names the place and zop sfx uses that module.
TEST(Installer, ModulesFoundNextToZopThenInShare) {
  std::string bin = ZOP_BIN;
  std::string folder = bin.substr(0, bin.rfind('/') + 1);
  std::string zop = Read(bin), module64 = Read(folder + "zopsfx64.exe");
  TempDir dir;
  for (const char* sub : {"bin", "share", "share/zopkit"}) mkdir((dir / sub).c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(dir / "bin/zop", zop));
  chmod((dir / "bin/zop").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(dir / "a.txt", "a"));

  ZopRun none = RunProgram(dir / "bin/zop", {"--version"});
  EXPECT_NE(none.out.find("64-bit module: " + dir.path() + "/bin/zopsfx64.exe (not found)"), std::string::npos)
      << none.out;
  ZopRun failed = RunProgram(dir / "bin/zop", {"sfx", "--win64", "-o", dir / "s.exe", dir / "a.txt"});
  EXPECT_EQ(failed.exitCode, 6);
  EXPECT_NE(failed.err.find("--module"), std::string::npos) << failed.err;

  ASSERT_TRUE(WriteFileBytes(dir / "share/zopkit/zopsfx64.exe", module64));
  ZopRun installed = RunProgram(dir / "bin/zop", {"--version"});
  EXPECT_NE(installed.out.find("64-bit module: " + dir.path() + "/share/zopkit/zopsfx64.exe (installed)"),
            std::string::npos)
      << installed.out;
  EXPECT_NE(installed.out.find("32-bit module: " + dir.path() + "/bin/zopsfx32.exe (not found)"),
            std::string::npos)
      << installed.out;
  ZopRun built = RunProgram(dir / "bin/zop", {"sfx", "--win64", "-o", dir / "s.exe", dir / "a.txt"});
  EXPECT_EQ(built.exitCode, 0) << built.err;
  EXPECT_EQ(RunZop({"t", dir / "s.exe"}).exitCode, 0);

  ASSERT_TRUE(WriteFileBytes(dir / "bin/zopsfx64.exe", module64));
  ZopRun beside = RunProgram(dir / "bin/zop", {"--version"});
  EXPECT_NE(beside.out.find("64-bit module: " + dir.path() + "/bin/zopsfx64.exe (next to zop)"), std::string::npos)
      << beside.out;
}

}  // namespace
