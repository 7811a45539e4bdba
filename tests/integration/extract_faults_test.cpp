// Extraction against failing files: an output file system that runs out of space, an
// archive that cannot be read, an archive that cannot be opened (zop x), and reads and
// writes that fail in the middle of an entry (in-process, through the file layer's test
// hooks). Each gives its message and exit code and leaves no partial output behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fsys/sysfile.h"
#include "tests/support/extract_in_folder.h"
#include "tests/support/run_zop.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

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

// A shell that arms a failing read or write once the stream reports a position past
// armAt: the failure then lands in the middle of the entry whose data is there. With
// armAtCall, at that progress call instead.
struct FaultShell : StubShell {
  enum class Kind { Read, Write } kind = Kind::Write;
  int64 armAt = 0;
  int armAtCall = 0;
  bool armed = false;
  void ShowProgress(int64 total, int64 done) override {
    StubShell::ShowProgress(total, done);
    if (armed || (armAtCall > 0 ? progressCalls < armAtCall : done < armAt)) return;
    armed = true;
    if (kind == Kind::Read)
      SysFailNextRead();
    else
      SysFailNextWrite(100);  // a part of the bytes reaches the disk, as when it fills up
  }
};

TEST(ExtractFaults, FailuresInTheMiddleOfAnEntry) {
  TempDir dir;
  // Noise: LZ keeps it at its size, so the middle of the archive is in its packed data.
  const std::string big = testdata::Noise(3 << 20, 11);
  mkdir((dir / "src").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(dir / "src/big.bin", big));
  ASSERT_TRUE(WriteFileBytes(dir / "src/first.txt", "first"));
  ASSERT_TRUE(WriteFileBytes(dir / "src/last.txt", "last"));
  ZopRunOptions in;
  in.cwd = dir / "src";
  for (const char* method : {"-m0", "-m3"}) {
    std::string archive = dir / (std::string("a") + method + ".zop");
    ASSERT_EQ(RunZop({"a", method, archive, "first.txt", "big.bin", "last.txt"}, in).exitCode, 0);
  }
  const std::string kWrite = "Write error in the file big.bin. Probably the disk is full";
  struct Case {
    const char* method;
    FaultShell::Kind kind;
    bool retry;  // the write question is answered Retry
    bool test;   // zop t: nothing is written
    int code;    // 0: the run completes
    int armAtCall;  // 0: in the middle of big.bin's data
  } cases[] = {
      {"-m0", FaultShell::Kind::Write, false, false, 5, 0},
      {"-m3", FaultShell::Kind::Write, false, false, 5, 0},
      {"-m3", FaultShell::Kind::Write, true, false, 0, 0},
      {"-m0", FaultShell::Kind::Read, false, false, 2, 0},
      {"-m3", FaultShell::Kind::Read, false, false, 2, 0},
      {"-m3", FaultShell::Kind::Read, false, true, 2, 0},
      // The last read of first.txt's data (nothing left): the next read is big.bin's header,
      // whose failure is neither a broken header nor the end of the archive.
      {"-m0", FaultShell::Kind::Read, false, false, 2, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string archive = dir / (std::string("a") + c.method + ".zop");
    std::string dest = dir / ("out" + std::to_string(n++));
    std::string label = std::string(c.method) + (c.kind == FaultShell::Kind::Read ? " read" : " write") +
                        (c.retry ? " retried" : "") + (c.test ? " test" : "") +
                        (c.armAtCall ? " at a header" : "");
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(archive, bytes));
    FaultShell shell;
    shell.kind = c.kind;
    shell.armAt = int64(bytes.size() / 2);  // inside big.bin's packed data
    shell.armAtCall = c.armAtCall;
    if (c.retry) shell.writeRetries.push_back(true);
    ExtractionEnd end = ExtractEndInFolder(archive, dest, c.test);
    EXPECT_TRUE(shell.armed) << label;
    EXPECT_EQ(end.code, c.code) << label;
    EXPECT_EQ(end.ended, c.code != 0) << label;
    std::string out;
    if (c.code == 0) {
      EXPECT_TRUE(ReadFileBytes(dest + "/big.bin", out) && out == big) << label;
      EXPECT_TRUE(FileExists(dest + "/last.txt")) << label;
      EXPECT_EQ(shell.Errors(), std::vector<std::string>{}) << label;
      continue;
    }
    // One message, naming the file that failed; no CRC error after it.
    std::string line = c.kind == FaultShell::Kind::Read ? "Read error in the file " + archive : kWrite;
    EXPECT_EQ(shell.Errors(), std::vector<std::string>{line}) << label;
    EXPECT_EQ(FileExists(dest + "/first.txt"), !c.test) << label;
    EXPECT_FALSE(FileExists(dest + "/big.bin")) << label << ": partial output left behind";
    EXPECT_FALSE(FileExists(dest + "/last.txt")) << label << ": the run went on";
  }
}

}  // namespace
