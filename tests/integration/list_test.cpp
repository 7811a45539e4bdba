// zop l and zop lt on archives made by zop a, plain and behind an installer-like prefix.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"

namespace {

// Every test starts from the same archive, built once in SetUp and kept in archive_ as bytes, so a
// test can hand zop an altered copy or a copy with bytes in front of it.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir_ / "tree").c_str(), 0755);
    mkdir((dir_ / "tree/sub").c_str(), 0755);
    ASSERT_TRUE(WriteFileBytes(dir_ / "tree/a.txt", "hello"));
    ASSERT_TRUE(WriteFileBytes(dir_ / "tree/sub/\xC3\xBC.bin", std::string(3000, 'u')));
    ASSERT_TRUE(WriteFileBytes(dir_ / "script.txt", "Title=Demo setup\nSilent=1\n"));
    ZopRunOptions in;
    in.cwd = dir_.path();
    // This runs with dir_ as the working directory, so stored names start at "tree/". -m0 stores
    // the data as it is. -z makes script.txt the archive comment rather than an entry. That is why
    // the listing later holds exactly four entries: tree, tree/a.txt, tree/sub and the file inside
    // sub.
    ZopRun made = RunZop({"a", "-m0", "-z", "script.txt", "out.zop", "tree"}, in);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_TRUE(ReadFileBytes(dir_ / "out.zop", archive_));
  }
  // zop lt on bytes written to a file: entry lines keyed by name.
  std::map<std::string, std::vector<std::string>> Technical(const std::string& bytes,
                                                            ZopRun* run = nullptr) {
    // Every call overwrites the same file, so each listing reflects only the bytes passed to this
    // call.
    std::string path = dir_ / "listed.bin";
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    ZopRun r = RunZop({"lt", path});
    std::map<std::string, std::vector<std::string>> entries;
    for (const std::string& line : SplitLines(r.out)) {
      std::vector<std::string> fields = SplitTabs(line);
      EXPECT_EQ(fields.size(), 9u) << line;
      // A line with the wrong field count still goes into the map after the failed expectation. A
      // later line with the same first field replaces an earlier one.
      if (!fields.empty()) entries[fields[0]] = fields;
    }
    if (run) *run = r;
    return entries;
  }
  TempDir dir_;
  std::string archive_;
};

TEST_F(ListTest, TechnicalListingFields) {
  ZopRun run;
  auto entries = Technical(archive_, &run);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(entries.size(), 4u) << run.out;
  const std::vector<std::string>& a = entries["tree/a.txt"];
  ASSERT_EQ(a.size(), 9u);
  // With -m0 the stored size equals the original size, so both fields hold the 5 bytes of "hello".
  EXPECT_EQ(a[1], "5");
  EXPECT_EQ(a[2], "5");
  EXPECT_EQ(a[3], "3610a686");  // CRC-32 of "hello"
  EXPECT_EQ(a[4], "0");
  EXPECT_TRUE(std::regex_match(a[6], std::regex("[0-9a-f]{4}")));
  EXPECT_TRUE(std::regex_match(a[7], std::regex("[0-9a-f]{8}")));
  EXPECT_TRUE(std::regex_match(a[8], std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")));
  EXPECT_EQ(entries["tree/sub/\xC3\xBC.bin"].at(1), "3000");
  // Folders carry the directory value of the flag field.
  unsigned flags = std::stoul(entries["tree/sub"].at(6), nullptr, 16);
  EXPECT_EQ(flags & 0xE0, 0xE0u);
  // The comment never shows in the technical listing.
  EXPECT_EQ(run.out.find("Title="), std::string::npos);
}

TEST_F(ListTest, InstallerPrefixListsTheSame) {
  std::string prefix = "MZ";
  // The prefix is 40002 bytes starting with "MZ". For i = 0 the byte is 7, and for i = 1 it is
  // 138. Any value equal to 'Z' becomes 0, so past its second byte the prefix holds no 'Z' that
  // could begin the "Zop!" signature.
  for (int i = 0; i < 40000; i++) prefix += char((i * 131 + 7) % 251 == 'Z' ? 0 : (i * 131 + 7) % 251);
  ZopRun plainRun, sfxRun;
  auto plain = Technical(archive_, &plainRun);
  auto sfx = Technical(prefix + archive_, &sfxRun);
  EXPECT_EQ(sfxRun.exitCode, 0) << sfxRun.err;
  // Comparing the whole maps requires every field of every entry, not just the names, to be the
  // same whatever bytes come before the archive.
  EXPECT_EQ(plain, sfx);
}

TEST_F(ListTest, HumanListingShowsTheCommentFirst) {
  ZopRun run = RunZop({"l", dir_ / "out.zop"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  size_t comment = run.out.find("Title=Demo setup");
  size_t entry = run.out.find("tree/a.txt");
  ASSERT_NE(comment, std::string::npos) << run.out;
  ASSERT_NE(entry, std::string::npos) << run.out;
  EXPECT_LT(comment, entry);
}

TEST_F(ListTest, FailuresGiveTheErrorStatesCodes) {
  struct Case {
    const char* what;
    std::string bytes;
    int exitCode;
    const char* message;
  } cases[] = {
      {"truncated inside the last entry", archive_.substr(0, archive_.size() - 1500), 1,
       "Unexpected end of archive"},
      {"not an archive", std::string(5000, 'x'), 2,
       "The archive is either in unknown format or damaged"},
  };
  for (const Case& c : cases) {
    ZopRun run;
    // The returned map is not used here; only the exit code and the stderr text are checked.
    Technical(c.bytes, &run);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
  }
  // A path that does not exist exits with 6, distinct from the damaged-data codes 1 and 2 above.
  ZopRun missing = RunZop({"lt", dir_ / "no-such.zop"});
  EXPECT_EQ(missing.exitCode, 6);
}

}  // namespace
