// zop x against failing files: an output file system that runs out of space, an archive
// that cannot be read, an archive that cannot be opened. Each gives its message and exit
// code and leaves no partial output behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"

namespace {

// A small tmpfs mounted for one test; mounting needs privileges, so the test is skipped
// where the machine refuses it.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const char* size) : path_(path) {
    mkdir(path.c_str(), 0755);
    std::string options = std::string("size=") + size;
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_;
};

TEST(ExtractFaults, DiskFullGivesWriteErrorAndNoPartialFile) {
  TempDir dir;
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  ASSERT_TRUE(WriteFileBytes(dir / "src/big.bin", big) || (mkdir((dir / "src").c_str(), 0755) == 0 &&
                                                           WriteFileBytes(dir / "src/big.bin", big)));
  ASSERT_TRUE(WriteFileBytes(dir / "src/small.txt", "small"));
  ZopRunOptions in;
  in.cwd = dir / "src";
  ZopRun made = RunZop({"a", "-m0", dir / "a.zop", "small.txt", "big.bin"}, in);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  SmallFileSystem fs(dir / "full", "1m");
  if (!fs.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  ZopRun run = RunZop({"x", "-o", dir / "full", dir / "a.zop"});
  EXPECT_EQ(run.exitCode, 5) << run.err;
  EXPECT_NE(run.err.find("Write error in the file big.bin. Probably the disk is full"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(FileExists(dir / "full/small.txt"));
  EXPECT_FALSE(FileExists(dir / "full/big.bin")) << "partial output left behind";
}

TEST(ExtractFaults, UnreadableArchiveIsAReadError) {
  // The memory file of a process opens for reading, but reading its unmapped first page
  // fails with an I/O error.
  TempDir dir;
  ZopRun run = RunZop({"x", "-o", dir / "out", "/proc/self/mem"});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("Read error in the file"), std::string::npos) << run.err;
}

TEST(ExtractFaults, MissingArchiveIsAnOpenError) {
  TempDir dir;
  ZopRun run = RunZop({"x", "-o", dir / "out", dir / "missing.zop"});
  EXPECT_EQ(run.exitCode, 6) << run.err;
  EXPECT_NE(run.err.find("Cannot open"), std::string::npos) << run.err;
}

TEST(ExtractFaults, NotAnArchive) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "junk.zop", std::string(5000, 'j')));
  ASSERT_TRUE(WriteFileBytes(dir / "junk.bin", std::string(5000, 'j')));
  // Named .zop: a warning; any other name: nothing extracted, which is also a warning.
  EXPECT_EQ(RunZop({"x", "-o", dir / "out", dir / "junk.zop"}).exitCode, 1);
  EXPECT_EQ(RunZop({"t", dir / "junk.bin"}).exitCode, 1);
}

}  // namespace
