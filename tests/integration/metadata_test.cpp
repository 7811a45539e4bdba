// Streams and security descriptors that follow an entry. The posix backend has neither, so
// these tests switch the engine onto its NT-family road (SetNtMajorVersionForTest): a
// stream "host:name" then becomes a file of that name beside its host, and a descriptor
// cannot be set (exit code 1), which shows that it was tried.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/platform.h"
#include "extract/metadata.h"
#include "fsys/security.h"
#include "tests/support/extract_in_folder.h"
#include "tests/support/run_zop.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"

namespace {
class NtRoad {
 public:
  NtRoad() { SetNtMajorVersionForTest(10); }
  ~NtRoad() { SetNtMajorVersionForTest(0); }
};

// Packs src/<files> with the extra zop a options into dir/a.zop.
void Pack(const TempDir& dir, const std::vector<std::string>& extra,
          const std::vector<std::string>& files, const char* archive = "a.zop") {
  ZopRunOptions in;
  in.cwd = dir / "src";
  std::vector<std::string> args = {"a", "-m0"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(dir / archive);
  args.insert(args.end(), files.begin(), files.end());
  ZopRun made = RunZop(args, in);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

std::string Read(const std::string& path) {
  std::string bytes;
  ReadFileBytes(path, bytes);
  return bytes;
}

std::vector<std::string> Listing(const std::string& folder) {
  ZopRun run = RunProgram("/bin/ls", {"-A", folder});
  return SplitLines(run.out);
}

// A descriptor with an owner SID (S-1-5-32-544) and an empty discretionary ACL.
std::string SampleDescriptor() {
  std::string d = {1, 0, 4, char(0x80), 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 36, 0, 0, 0};
  d += std::string{1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};  // SID at 20
  d += std::string{2, 0, 8, 0, 0, 0, 0, 0};                              // ACL at 36
  return d;
}
}  // namespace

TEST(StreamNames, OnlyPlainNamesAreTaken) {
  struct Case {
    const char16_t* name;
    bool safe;
  } cases[] = {
      {u":info", true},          {u":info:$DATA", true},      {u":info:$data", true},
      {u":Zone.Identifier", true}, {u"info", false},          {u":", false},
      {u"::$DATA", false},       {u":a:b", false},            {u":a:$DATA:x", false},
      {u":a\\..\\..\\evil", false}, {u":a/../evil", false},   {u"\\..\\evil", false},
      {u":a\tb", false},         {u"", false},                {u":a:$DAT", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSafeStreamName(reinterpret_cast<const wchar*>(c.name)), c.safe)
        << std::u16string(c.name).size();
}

TEST(SecurityDescriptors, PartsMustLieInsideTheBytes) {
  std::string good = SampleDescriptor();
  auto fits = [](const std::string& d) {
    return DescriptorFits(reinterpret_cast<const uint8*>(d.data()), d.size());
  };
  EXPECT_TRUE(fits(good));
  struct Case {
    const char* what;
    size_t at;
    char value;
  } cases[] = {
      {"not self-relative", 3, 0x00},        {"owner beyond the end", 4, 60},
      {"owner inside the header", 4, 8},     {"SID with too many parts", 21, 9},
      {"ACL larger than the rest", 38, 40},  {"wrong revision", 0, 2},
      {"system ACL beyond the end", 12, 50},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(fits(bad)) << c.what;
  }
  EXPECT_FALSE(fits(good.substr(0, 40))) << "cut short";
}

TEST(StreamsOnTheNtRoad, StreamsReachTheirHostsAndHostileNamesNothing) {
  TempDir dir;
  mkdir((dir / "src").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(dir / "src/a.txt", "host a"));
  ASSERT_TRUE(WriteFileBytes(dir / "src/b", "host b"));  // one character: ".\b:name"
  ASSERT_TRUE(WriteFileBytes(dir / "info.bin", "stream data"));
  Pack(dir, {"--stream", "a.txt", ":info", dir / "info.bin", "--stream", "b", ":x:$DATA",
             dir / "info.bin"},
       {"a.txt", "b"});
  NtRoad nt;
  StubShell shell;
  mkdir((dir / "out").c_str(), 0755);
  EXPECT_EQ(ExtractInFolder(dir / "a.zop", dir / "out"), 0);
  EXPECT_EQ(Read(dir / "out/a.txt"), "host a");
  EXPECT_EQ(Read(dir / "out/a.txt:info"), "stream data");
  EXPECT_EQ(Read(dir / "out/b:x:$DATA"), "stream data");

  // Names that would leave the host, or be its own data: damaged, nothing written.
  const char* hostile[] = {":x/../../evil", "/../evil", "", "::$DATA", ":a:b", "..\\evil"};
  for (const char* name : hostile) {
    TempDir run;
    mkdir((run / "src").c_str(), 0755);
    mkdir((run / "out").c_str(), 0755);
    mkdir((run / "out/deep").c_str(), 0755);
    ASSERT_TRUE(WriteFileBytes(run / "src/a.txt", "host a"));
    Pack(run, {"--stream", "a.txt", name, dir / "info.bin"}, {"a.txt"});
    StubShell quiet;
    EXPECT_EQ(ExtractInFolder(run / "a.zop", run / "out/deep"), 3) << name;
    EXPECT_EQ(Read(run / "out/deep/a.txt"), "host a") << name;
    EXPECT_EQ(Listing(run / "out/deep"), std::vector<std::string>{"a.txt"}) << name;
    EXPECT_EQ(Listing(run / "out"), std::vector<std::string>{"deep"}) << name;
    EXPECT_TRUE(quiet.HasError("The file \"a.txt\" header is corrupt")) << name;
  }
}

TEST(StreamsOnTheNtRoad, ReadOnlyHostKeepsItsTimesAndStaysReadOnly) {
  TempDir dir;
  mkdir((dir / "src").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(dir / "src/r.txt", "read only"));
  ASSERT_TRUE(WriteFileBytes(dir / "info.bin", "note"));
  struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
  utimensat(AT_FDCWD, (dir / "src/r.txt").c_str(), times, 0);
  chmod((dir / "src/r.txt").c_str(), 0444);
  Pack(dir, {"--stream", "r.txt", ":note", dir / "info.bin"}, {"r.txt"});
  NtRoad nt;
  StubShell shell;
  mkdir((dir / "out").c_str(), 0755);
  EXPECT_EQ(ExtractInFolder(dir / "a.zop", dir / "out"), 0);
  EXPECT_EQ(Read(dir / "out/r.txt:note"), "note");
  struct stat st;
  ASSERT_EQ(stat((dir / "out/r.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1234567890);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "the host is writable again";
}

TEST(DescriptorsOnTheNtRoad, AppliedOnlyAfterACompletedEntry) {
  TempDir dir;
  mkdir((dir / "src").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(dir / "src/a.txt", "new"));
  ASSERT_TRUE(WriteFileBytes(dir / "sd.bin", SampleDescriptor()));
  Pack(dir, {"--acl", "a.txt", dir / "sd.bin"}, {"a.txt"});
  Pack(dir, {}, {"a.txt"}, "plain.zop");
  NtRoad nt;
  // Each archive is extracted into a fresh folder, and into one where the user keeps the
  // existing file. Returns the exit code.
  auto run = [&](const char* archive, const char* folder, bool keep) {
    StubShell shell;
    mkdir((dir / folder).c_str(), 0755);
    if (keep) {
      shell.replaceAnswers.push_back('N');
      WriteFileBytes(dir / (std::string(folder) + "/a.txt"), "old");
    }
    int code = ExtractInFolder(dir / archive, dir / folder);
    EXPECT_EQ(Read(dir / (std::string(folder) + "/a.txt")), keep ? "old" : "new");
    return code;
  };
  // Written: the descriptor is tried, and posix cannot set it.
  EXPECT_EQ(run("plain.zop", "plain-written", false), 0);
  EXPECT_EQ(run("a.zop", "written", false), 1);
  // The entry was not completed: its descriptor is not tried, the run ends as without it.
  EXPECT_EQ(run("a.zop", "kept", true), run("plain.zop", "plain-kept", true));
}
