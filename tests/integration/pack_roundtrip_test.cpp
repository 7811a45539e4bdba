// zop a end to end: archives made from trees on disk, checked through zop lt (names,
// sizes, CRCs, attributes, times) and through zop t / zop x (the extracted tree equals the
// original), plus the command line's options and exit codes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/utc_time.h"

namespace {

using testdata::BitCrc;
using testdata::Utc;

// One node of a test tree; paths use "/".
struct Node {
  std::string path;
  bool dir;
  std::string data;
  // This is the modification time in whole seconds plus nanoseconds. The samples use multiples of
  // 100 ns, the finest step the tests compare.
  time_t sec;
  long nsec;
  bool readOnly;
};

// Parents come before their children, which BuildTree relies on to create each folder before
// anything inside it. The 45 nodes mix an empty file and an empty folder, 200000 binary bytes, a
// read-only file, dates from 1985 to 2100, non-ASCII names and a chain of 30 nested folders. Every
// folder time falls on an even second, while files also use odd seconds and fractions.
std::vector<Node> SampleTree() {
  std::string deep = "tree";
  for (int k = 0; k < 30; k++) deep += "/level" + std::to_string(k);
  std::string binary;
  // Byte k is k*131 + k/512 cut to 8 bits. For example, k = 1 gives 131, and k = 512 gives 67073,
  // stored as 1.
  for (int k = 0; k < 200000; k++) binary.push_back((char)(k * 131 + (k >> 9)));
  std::vector<Node> nodes = {
      {"tree", true, "", Utc(2020, 1, 1, 0, 0, 0), 0, false},
      {"tree/empty.txt", false, "", Utc(2020, 6, 1, 12, 0, 0), 0, false},
      {"tree/empty folder", true, "", Utc(2019, 5, 5, 5, 5, 4), 0, false},
      {"tree/plain.txt", false, "plain text\n", Utc(2021, 3, 4, 5, 6, 7), 123456700, false},
      {"tree/binary.bin", false, binary, Utc(2022, 2, 2, 2, 2, 2), 999999900, false},
      {"tree/readonly.txt", false, "do not touch", Utc(2018, 8, 8, 8, 8, 8), 0, true},
      {"tree/old-1985.txt", false, "old", Utc(1985, 7, 14, 10, 30, 1), 0, false},
      {"tree/future-2100.txt", false, "future", Utc(2100, 3, 1, 0, 0, 0), 500000000, false},
      {"tree/Café crème.txt", false, "latin", Utc(2017, 1, 1, 1, 1, 1), 0, false},
      {"tree/Привет мир.txt", false, "cyrillic", Utc(2016, 2, 2, 2, 2, 2), 0, false},
      {"tree/中文文件名.txt", false, "cjk", Utc(2015, 3, 3, 3, 3, 3), 0, false},
      {"tree/emoji 😀🎉.txt", false, "emoji", Utc(2014, 4, 4, 4, 4, 4), 0, false},
      {"tree/Ünïcödé folder", true, "", Utc(2013, 5, 5, 5, 5, 6), 0, false},
      {"tree/Ünïcödé folder/inner.txt", false, "inner", Utc(2012, 6, 6, 6, 6, 6), 0, false},
  };
  // Each of the 30 folders on the way to deep is added as its own node, so the chain is created
  // level by level and every level is expected in the listing.
  std::string path = "tree";
  for (int k = 0; k < 30; k++) {
    path += "/level" + std::to_string(k);
    nodes.push_back({path, true, "", Utc(2011, 7, 7, 7, 7, 8), 0, false});
  }
  // The leaf goes under deep, which is the same path the loop above ends on.
  nodes.push_back({deep + "/leaf.txt", false, "deep leaf", Utc(2010, 8, 8, 8, 8, 8), 0, false});
  return nodes;
}

void SetTime(const std::string& path, time_t sec, long nsec) {
  // Access and modification time get the same value. Flag 0 makes utimensat follow a symlink
  // rather than change the link itself.
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A failed ASSERT inside this helper returns only from BuildTree. The calling test goes on and
// fails at its later checks.
void BuildTree(const std::string& root, const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    std::string full = root + "/" + n.path;
    if (n.dir)
      ASSERT_EQ(mkdir(full.c_str(), 0755), 0) << full;
    else
      ASSERT_TRUE(WriteFileBytes(full, n.data)) << full;
  }
  // Times and modes last, children before their folders, so nothing changes them again.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    std::string full = root + "/" + it->path;
    if (it->readOnly) {
      // chmod changes only the inode change time, so it can come before SetTime without disturbing
      // the times being set.
      ASSERT_EQ(chmod(full.c_str(), 0444), 0);
    }
    SetTime(full, it->sec, it->nsec);
  }
}

// "YYYY-MM-DD hh:mm:ss" (T or space) with an optional fraction; false if it is none.
bool ParseIsoTime(const std::string& text, struct tm& t, long& hundredNs, bool& hasFraction) {
  t = {};
  hundredNs = 0;
  hasFraction = false;
  // %n does not count toward sscanf's return value. So 7 conversions mean everything through the
  // seconds matched, and consumed then marks where a fraction may start.
  int consumed = 0;
  char sep;
  // Values go into tm as written: tm_year holds the full year and tm_mon counts months from 1,
  // unlike what gmtime_r fills in.
  if (sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &sep,
             &t.tm_hour, &t.tm_min, &t.tm_sec, &consumed) != 7)
    return false;
  if (sep != 'T' && sep != ' ') return false;
  std::string rest = text.substr((size_t)consumed);
  if (!rest.empty() && (rest[0] == '.' || rest[0] == ',')) {
    hasFraction = true;
    std::string digits;
    for (size_t k = 1; k < rest.size() && isdigit((unsigned char)rest[k]); k++) digits += rest[k];
    // The fraction is padded or cut to seven digits, which gives units of 100 ns. ".5" becomes
    // 5000000 and ".123456789" becomes 1234567.
    digits = (digits + "0000000").substr(0, 7);
    hundredNs = atol(digits.c_str());
  }
  return true;
}

class PackRoundTrip : public ::testing::Test {
 protected:
  // Every zop run gets TZ=UTC, so the listed times can be compared with gmtime_r below.
  void SetUp() override { utc_.env = {"TZ=UTC"}; }

  ZopRun Zop(const std::vector<std::string>& args) { return RunZop(args, utc_); }

  ZopRunOptions utc_;
  TempDir tmp_;
};

TEST_F(PackRoundTrip, TechnicalListShowsWhatWasStored) {
  std::vector<Node> nodes = SampleTree();
  BuildTree(tmp_.path(), nodes);
  const std::string archive = tmp_ / "out.zop";
  ZopRun add = Zop({"a", "-m0", archive, tmp_ / "tree"});
  ASSERT_EQ(add.exitCode, 0) << add.err;
  EXPECT_EQ(add.err, "");  // no progress line when stderr is not a terminal

  ZopRun list = Zop({"lt", archive});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  std::map<std::string, std::vector<std::string>> byName;
  for (const std::string& line : SplitLines(list.out)) {
    std::vector<std::string> f = SplitTabs(line);
    ASSERT_EQ(f.size(), 9u) << line;
    std::string name = f[0];  // the listing may show "\" or "/" between folders
    for (char& c : name)
      if (c == '\\') c = '/';
    byName[name] = f;
  }
  // The root folder tree is itself an entry, so the listing must hold exactly the 45 nodes and
  // nothing else.
  ASSERT_EQ(byName.size(), nodes.size()) << list.out;
  for (const Node& n : nodes) {
    SCOPED_TRACE(n.path);
    auto it = byName.find(n.path);
    ASSERT_NE(it, byName.end()) << list.out;
    const std::vector<std::string>& f = it->second;
    EXPECT_EQ(f[1], std::to_string(n.data.size()));
    EXPECT_EQ(f[2], std::to_string(n.data.size()));
    // Folders list a CRC of 0, and files list the CRC that BitCrc computes over their bytes.
    EXPECT_EQ(strtoul(f[3].c_str(), nullptr, 16), n.dir ? 0 : BitCrc(n.data));
    EXPECT_EQ(f[4], "0");
    EXPECT_EQ(f[5], "20");
    unsigned long flags = strtoul(f[6].c_str(), nullptr, 16);
    EXPECT_EQ((flags & 0x00E0) == 0x00E0, n.dir);
    unsigned long attributes = strtoul(f[7].c_str(), nullptr, 16);
    // The read-only file differs from the other files only by bit 0x01.
    EXPECT_EQ(attributes, n.dir ? 0x10u : n.readOnly ? 0x21u : 0x20u);
    struct tm t;
    long fraction;
    bool hasFraction;
    ASSERT_TRUE(ParseIsoTime(f[8], t, fraction, hasFraction)) << f[8];
    struct tm want;
    gmtime_r(&n.sec, &want);
    // ParseIsoTime keeps the year and month as written, while gmtime_r gives years since 1900 and
    // months counted from 0.
    EXPECT_EQ(t.tm_year, want.tm_year + 1900);
    EXPECT_EQ(t.tm_mon, want.tm_mon + 1);
    EXPECT_EQ(t.tm_mday, want.tm_mday);
    EXPECT_EQ(t.tm_hour, want.tm_hour);
    EXPECT_EQ(t.tm_min, want.tm_min);
    EXPECT_EQ(t.tm_sec, want.tm_sec);  // odd seconds come back through the extended time
    if (hasFraction) {
      // The listed fraction is in 100 ns units, so 123456700 ns lists as 1234567. Entries listed
      // without a fraction skip this check.
      EXPECT_EQ(fraction, n.nsec / 100);
    }
  }
}

// Walks an extracted tree: relative path -> node with data, mode and times.
void Walk(const std::string& root, const std::string& rel, std::map<std::string, Node>& out) {
  // rel is empty only for the root, which is then opened without a trailing slash.
  DIR* dir = opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
  ASSERT_NE(dir, nullptr);
  while (struct dirent* e = readdir(dir)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    std::string childRel = rel.empty() ? e->d_name : rel + "/" + e->d_name;
    std::string full = root + "/" + childRel;
    struct stat st;
    // lstat describes a link itself rather than its target. A file with all write bits clear
    // counts as read-only, matching the chmod 0444 in BuildTree.
    ASSERT_EQ(lstat(full.c_str(), &st), 0);
    Node n{childRel, S_ISDIR(st.st_mode), "", st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
           (st.st_mode & 0222) == 0};
    if (!n.dir) ReadFileBytes(full, n.data);
    out[childRel] = n;
    // Each folder is recorded before the walk descends into it. A failed ASSERT returns only from
    // the current call.
    if (n.dir) Walk(root, childRel, out);
  }
  closedir(dir);
}

TEST_F(PackRoundTrip, ExtractedTreeEqualsTheOriginal) {
  std::vector<Node> nodes = SampleTree();
  BuildTree(tmp_.path(), nodes);
  const std::string archive = tmp_ / "out.zop";
  ZopRun add = Zop({"a", "-m0", archive, tmp_ / "tree"});
  ASSERT_EQ(add.exitCode, 0) << add.err;

  ZopRun test = Zop({"t", archive});
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;

  const std::string out = tmp_ / "x";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  ZopRun extract = Zop({"x", "-o", out, archive});
  ASSERT_EQ(extract.exitCode, 0) << extract.out << extract.err;

  std::map<std::string, Node> got;
  Walk(out, "", got);
  // Equal counts, plus every expected path being found, mean the extraction created no extra files
  // or folders.
  ASSERT_EQ(got.size(), nodes.size());
  for (const Node& n : nodes) {
    SCOPED_TRACE(n.path);
    auto it = got.find(n.path);
    ASSERT_NE(it, got.end());
    EXPECT_EQ(it->second.dir, n.dir);
    EXPECT_EQ(it->second.data == n.data, true);
    EXPECT_EQ(it->second.readOnly, n.readOnly);
    if (!n.dir) {  // folder times change as their contents are created
      EXPECT_EQ(it->second.sec, n.sec);
      // Times are compared in 100 ns steps, so 999999900 ns counts as 9999999 on both sides.
      EXPECT_EQ(it->second.nsec / 100, n.nsec / 100);
    }
  }
}

TEST_F(PackRoundTrip, CommandLine) {
  ASSERT_TRUE(WriteFileBytes(tmp_ / "f.txt", "f"));
  ASSERT_TRUE(WriteFileBytes(tmp_ / "script.txt", "Silent=1\n"));
  const std::string archive = tmp_ / "a.zop";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    const char* errorPart;  // expected in stderr
  } cases[] = {
      {"no archive", {"a"}, 2, "archive"},
      {"no paths", {"a", archive}, 2, "file or folder"},
      {"unknown option", {"a", "-q", archive, tmp_ / "f.txt"}, 2, "-q"},
      {"bad method", {"a", "-m9", archive, tmp_ / "f.txt"}, 2, "-m9"},
      {"empty password", {"a", "-p", "", archive, tmp_ / "f.txt"}, 2, "empty"},
      {"password too long", {"a", "-hp", std::string(127, 'x'), archive, tmp_ / "f.txt"}, 2, "126"},
      {"-p and -hp", {"a", "-p", "a", "-hp", "b", archive, tmp_ / "f.txt"}, 2, "-hp"},
      {"-z without file", {"a", archive, tmp_ / "f.txt", "-z"}, 2, "-z"},
      {"missing comment file", {"a", "-z", tmp_ / "nope", archive, tmp_ / "f.txt"}, 6, "nope"},
      {"missing input", {"a", archive, tmp_ / "nope"}, 6, "nope"},
      {"folder missing", {"a", tmp_ / "no/dir/a.zop", tmp_ / "f.txt"}, 9, "Cannot create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZopRun run = Zop(c.args);
    // Exit 2 marks usage errors, 6 a missing input or comment file, and 9 an output folder that
    // cannot be created.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
    // No failing case may leave an archive behind, whatever stage it stops at.
    EXPECT_FALSE(FileExists(archive));
  }

  ZopRun help = Zop({"a", "-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: zop a"), std::string::npos);

  // Options after the archive name, a comment, solid, and "--" before a name with a dash.
  ASSERT_TRUE(WriteFileBytes(tmp_ / "-dash", "d"));
  // Options are also accepted after the archive name, and "--" ends option parsing for the names
  // that follow it.
  ZopRun ok = Zop({"a", archive, "-s", "-z", tmp_ / "script.txt", "-m0", "--", tmp_ / "f.txt", tmp_ / "-dash"});
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(archive, bytes));
  // The length 7 is passed explicitly because the signature contains a NUL byte, which would cut a
  // string built from a plain char pointer.
  EXPECT_EQ(bytes.compare(0, 7, std::string("Zop!\x1A\x07\x00", 7)), 0);
  EXPECT_EQ((uint8_t)bytes[7 + 3] & 0x08, 0x08);  // MAIN_SOLID
  EXPECT_EQ(bytes.compare(20 + 32, 3, "CMT"), 0);  // the comment right after the main header
  EXPECT_NE(bytes.find("Silent=1\n"), std::string::npos);
  EXPECT_EQ(Zop({"t", archive}).exitCode, 0);

  // A failing run leaves the previous archive as it was.
  ZopRun failing = Zop({"a", archive, tmp_ / "missing"});
  // The run exits with 6, like the missing-input case above, and the archive from the successful
  // run stays the same byte for byte.
  EXPECT_EQ(failing.exitCode, 6);
  std::string after;
  ASSERT_TRUE(ReadFileBytes(archive, after));
  EXPECT_EQ(after, bytes);
}

}  // namespace
