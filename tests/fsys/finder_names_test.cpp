// Search results carry the mask's folder part: a mask such as sub\*.old names entries of
// sub, never the same names one level up. Callers (Delete among them) act on these names.
#include "fsys/filesys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Search(const std::string& mask) {
  std::vector<std::string> names;
  FileFinder finder;
  finder.SetMask(mask.c_str());
  FoundFile found;
  while (finder.Next(found)) names.push_back(found.Name);
  std::sort(names.begin(), names.end());
  return names;
}

class FinderNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same names on two levels, so that a name joined to the wrong folder shows.
    for (const char* folder : {"sub", "sub/old1", "sub/deep", "old1"})
      ASSERT_EQ(MakeDir((dir / folder).c_str(), nullptr, 0), kMakeDirDone) << folder;
    for (const char* file : {"x.old", "z.old", "sub/x.old", "sub/z.old", "sub/keep.txt",
                             "sub/deep/x.old", "sub/old1/inner.txt"})
      ASSERT_TRUE(WriteFileBytes(dir / file, "1")) << file;
  }
  TempDir dir;
};

struct MaskCase {
  const char* mask;                    // "\" separates folders, as in a script
  std::vector<const char*> expected;   // the full names, relative to the searched folder
};

const MaskCase kMaskCases[] = {
    {"sub\\*.old", {"sub\\x.old", "sub\\z.old"}},
    {"sub\\z.old", {"sub\\z.old"}},
    {"sub\\old*", {"sub\\old1"}},
    {"sub\\deep\\*", {"sub\\deep\\x.old"}},
    {"sub\\*\\inner.txt", {}},  // wildcards name entries of one folder only
    {"sub\\absent\\*", {}},
    {"*.old", {"x.old", "z.old"}},
};

TEST_F(FinderNamesTest, AbsoluteMasksGiveTheFolderPartInFront) {
  std::string base = dir.path() + (dir / "x").substr(dir.path().size(), 1);
  for (const MaskCase& c : kMaskCases) {
    std::vector<std::string> expected;
    for (const char* name : c.expected) expected.push_back(base + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Search(base + c.mask), expected) << c.mask;
  }
}

// Relative masks (Delete searches below the current folder) keep their relative folder part.
TEST_F(FinderNamesTest, RelativeMasksKeepTheirFolderPart) {
  char saved[kNameSize];
  ASSERT_TRUE(GetCurrentFolder(saved, sizeof saved));
  ASSERT_TRUE(SetCurrentFolder(dir.path().c_str()));
  for (const MaskCase& c : kMaskCases) {
    std::vector<std::string> expected(c.expected.begin(), c.expected.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Search(c.mask), expected) << c.mask;
  }
  ASSERT_TRUE(SetCurrentFolder(saved));
}

}  // namespace
