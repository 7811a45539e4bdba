// ClearShortNameClash on the real file system: where the system gives 8.3 short names
// (Windows, wine), a name that exists only as another file's short name is freed without
// losing that file; elsewhere nothing is ever changed.
#include <gtest/gtest.h>

#include <string>

#include "extract/extract_session.h"
#include "fsys/filesys.h"
#include "fsys/pathname.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(ShortNameClash, LongFileKeepsItsNameAndContent) {
  StubShell shell;
  TempDir dir;
  std::string longPath = dir / "LongFileName.txt";
  ASSERT_TRUE(WriteFileBytes(longPath, "keep me"));
  FoundFile found;
  ASSERT_TRUE(FindOne(longPath.c_str(), nullptr, found));
  if (found.ShortName[0] == 0 || std::string(found.ShortName) == "LongFileName.txt") {
    // No short names here: a plain name never clashes.
    EXPECT_FALSE(ClearShortNameClash(longPath.c_str(), nullptr));
    GTEST_SKIP() << "this file system has no 8.3 short names";
  }
  std::string shortPath = dir / found.ShortName;
  EXPECT_TRUE(ClearShortNameClash(shortPath.c_str(), nullptr));
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(longPath, bytes)) << "the long file is still there";
  EXPECT_EQ(bytes, "keep me");
  // No temporary name and no placeholder stay behind.
  FileFinder finder;
  std::string mask = dir / "*";
  finder.SetMask(mask.c_str());
  FoundFile entry;
  int count = 0;
  while (finder.Next(entry)) {
    count++;
    EXPECT_STREQ(NameOf(entry.Name), "LongFileName.txt");
  }
  EXPECT_EQ(count, 1);
}

TEST(ShortNameClash, NamesThatAreNotShortNamesAreLeftAlone) {
  StubShell shell;
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "plain.txt", "x"));
  EXPECT_FALSE(ClearShortNameClash((dir / "plain.txt").c_str(), nullptr));
  EXPECT_FALSE(ClearShortNameClash((dir / "missing.txt").c_str(), nullptr));
}

}  // namespace
