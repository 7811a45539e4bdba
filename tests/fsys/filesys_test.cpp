// File-system operations by name: folder paths, searches with masks, attributes, times set
// by name on read-only files, deletion and renaming.
#include "fsys/filesys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fsys/filetime.h"
#include "core/platform.h"
#include "fsys/textconv.h"
#include "tests/support/temp_dir.h"

namespace {

// Converts through AnsiToWide into a zeroed buffer of kNameSize units. The u16string stops at the
// first zero. A failed conversion is flagged by EXPECT_TRUE and then yields the empty string.
std::u16string Wide(const std::string& text) {
  std::vector<wchar> out(kNameSize);
  EXPECT_TRUE(AnsiToWide(text.c_str(), out.data(), out.size()));
  return std::u16string(out.data());
}

// A missing path gives kInvalidAttributes, which IsDirectoryAttr reports as no folder, so absent
// paths read as false here.
bool IsDir(const std::string& path) { return IsDirectoryAttr(GetAttributes(path.c_str(), nullptr)); }

class FileSysTest : public ::testing::Test {
 protected:
  // The platform separator, as TempDir uses it.
  std::string Sep() { return (dir / "x").substr(dir.path().size(), 1); }
  // gtest builds a new fixture for each test, so every test works in its own TempDir.
  TempDir dir;
};

// "\" separates folders on both platforms; the mask's own folder part is kept as given.
TEST_F(FileSysTest, MakePathCreatesEveryFolder) {
  // The base ends in the native separator; only the parts joined after it use "\".
  std::string base = dir.path() + Sep();
  // With skipLast true the last part, c.txt, is taken as a file name, and only the folders before
  // it are made.
  MakePath((base + "a\\b\\c.txt").c_str(), nullptr, true);
  EXPECT_TRUE(IsDir(base + "a"));
  EXPECT_TRUE(IsDir(base + "a\\b"));
  EXPECT_FALSE(PathExists((base + "a\\b\\c.txt").c_str(), nullptr)) << "skipLast leaves the name";

  // The same path with skipLast false makes c.txt a folder too; the folders made by the first call
  // are already there.
  MakePath((base + "a\\b\\c.txt").c_str(), nullptr, false);
  EXPECT_TRUE(IsDir(base + "a\\b\\c.txt"));

  MakePath((base + "t\\u\\").c_str(), nullptr, false);
  EXPECT_TRUE(IsDir(base + "t\\u")) << "a trailing separator makes no extra folder";

  // A name outside ASCII, with its wide form (the one used on NT-family systems).
  std::u16string wide = Wide(base) + u"w\\\u00e9\\x";
  // The narrow form of the same path, for a call that passes both names.
  char narrow[kNameSize];
  // If the wide text has no narrow form, the test stops here.
  ASSERT_TRUE(WideToAnsi(wide.c_str(), narrow, sizeof narrow));
  MakePath(narrow, wide.c_str(), false);
  FoundFile found;
  // FindOne is asked by the wide name alone, with no narrow name, so the check reaches the wide
  // path.
  ASSERT_TRUE(FindOne(nullptr, wide.c_str(), found)) << "wide path created";
  EXPECT_TRUE(found.IsDirectory);
}

#ifndef _WIN32
// On POSIX "/" also separates folders, besides the "\" used in the test above.
TEST_F(FileSysTest, MakePathTakesNativeSeparatorsOnPosix) {
  std::string path = dir.path() + "/p/q/r";
  MakePath(path.c_str(), nullptr, false);
  EXPECT_TRUE(IsDir(path));
}
#endif

TEST_F(FileSysTest, MakeDirResults) {
  std::string fresh = dir / "fresh";
  EXPECT_EQ(MakeDir(fresh.c_str(), nullptr, 0), kMakeDirDone);
  EXPECT_TRUE(IsDir(fresh));
  // A second call on an existing folder returns kMakeDirFailed rather than kMakeDirDone.
  EXPECT_EQ(MakeDir(fresh.c_str(), nullptr, 0), kMakeDirFailed) << "exists already";
  // A missing parent folder gives its own result, kMakeDirPathNotFound, distinct from a plain
  // failure.
  EXPECT_EQ(MakeDir((dir / "missing/child").c_str(), nullptr, 0), kMakeDirPathNotFound);
  std::u16string wide = Wide(dir / "wide") + u"\u00e9";
  // The narrow name may be null when a wide name is given.
  EXPECT_EQ(MakeDir(nullptr, wide.c_str(), 0), kMakeDirDone);
}

TEST_F(FileSysTest, FinderMatchesMaskAndPrefixesTheFolder) {
  ASSERT_TRUE(WriteFileBytes(dir / "one.txt", "1"));
  ASSERT_TRUE(WriteFileBytes(dir / "TWO.TXT", "22"));
  ASSERT_TRUE(WriteFileBytes(dir / "three.dat", "333"));
  // A folder whose name matches the mask, to show that folders are listed along with files.
  ASSERT_EQ(MakeDir((dir / "sub.txt").c_str(), nullptr, 0), kMakeDirDone);

  // Matching ignores case: TWO.TXT matches "*.txt", while three.dat does not.
  std::string mask = dir / "*.txt";
  FileFinder finder;
  finder.SetMask(mask.c_str());
  std::vector<std::string> names;
  FoundFile found;
  // Each found Name carries the mask's folder part in front, hence the comparisons with dir /
  // name.
  while (finder.Next(found)) {
    names.push_back(found.Name);
    std::string name = found.Name;
    EXPECT_EQ(found.WideName[0], 0) << "plain ASCII names have no wide form";
    // The short 8.3 name is left empty for these entries.
    EXPECT_EQ(found.ShortName[0] == 0, true) << found.ShortName;
    if (name == dir / "one.txt") {
      EXPECT_EQ(found.Size, 1u);
      EXPECT_FALSE(found.IsDirectory);
      EXPECT_EQ(found.Attributes & kAttrDirectory, 0u);
    } else if (name == dir / "sub.txt") {
      EXPECT_TRUE(found.IsDirectory);
    }
    // DosTime is the MS-DOS form of the same ModTime.
    EXPECT_EQ(found.DosTime, ToDosTime(found.ModTime));
    // The year check shows that ModTime holds the file's real time, not an empty record.
    EXPECT_GE(found.ModTime.Year, 2020u);
  }
  // The order of results is not fixed, so both lists are sorted before they are compared.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {dir / "TWO.TXT", dir / "one.txt", dir / "sub.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_FALSE(finder.Next(found)) << "the search stays ended";

  // "*" lists everything but "." and ".."; SetMask starts again.
  finder.SetMask((dir / "*").c_str());
  int count = 0;
  while (finder.Next(found)) {
    std::string name = found.Name;
    EXPECT_NE(name, dir / ".");
    EXPECT_NE(name, dir / "..");
    count++;
  }
  // Four entries: the three files and the sub.txt folder.
  EXPECT_EQ(count, 4);

  // An empty mask finds nothing. A mask in a missing folder also ends the search without an entry.
  finder.SetMask("");
  EXPECT_FALSE(finder.Next(found));
  finder.SetMask((dir / "nowhere/*").c_str());
  EXPECT_FALSE(finder.Next(found));
}

TEST_F(FileSysTest, FinderGivesWideNamesOutsideAscii) {
  // Made as a folder through the wide name only; the narrow mask below still finds it.
  std::u16string wide = Wide(dir.path() + Sep()) + u"\u00fcber.txt";
  ASSERT_EQ(MakeDir(nullptr, wide.c_str(), 0), kMakeDirDone);
  FileFinder finder;
  finder.SetMask((dir / "*.txt").c_str());
  FoundFile found;
  ASSERT_TRUE(finder.Next(found));
  // WideName holds the full path with its folder part, so it equals the wide text used to make the
  // entry.
  EXPECT_EQ(std::u16string(found.WideName), wide);
  EXPECT_FALSE(finder.Next(found));
}

TEST_F(FileSysTest, FindOne) {
  std::string name = dir / "single.bin";
  ASSERT_TRUE(WriteFileBytes(name, "12345"));
  FoundFile found;
  ASSERT_TRUE(FindOne(name.c_str(), nullptr, found));
  EXPECT_EQ(std::string(found.Name), name);
  EXPECT_EQ(found.Size, 5u);
  EXPECT_FALSE(found.IsDirectory);
  // FindOne also describes a folder given by its own path.
  ASSERT_TRUE(FindOne(dir.path().c_str(), nullptr, found));
  EXPECT_TRUE(found.IsDirectory);
  EXPECT_FALSE(FindOne((dir / "single.*").c_str(), nullptr, found)) << "wildcards are refused";
  EXPECT_FALSE(FindOne((dir / "absent.bin").c_str(), nullptr, found));
}

TEST_F(FileSysTest, AttributesDeleteAndRename) {
  std::string name = dir / "attr.txt";
  ASSERT_TRUE(WriteFileBytes(name, "a"));
  EXPECT_TRUE(PathExists(name.c_str(), nullptr));
  uint32 attributes = GetAttributes(name.c_str(), nullptr);
  ASSERT_NE(attributes, kInvalidAttributes);
  // A freshly written file is neither read-only nor a folder.
  EXPECT_EQ(attributes & (kAttrReadOnly | kAttrDirectory), 0u);

  // The value given replaces the read-only bit, so passing 0 two lines below clears it.
  EXPECT_TRUE(SetAttributesByName(name.c_str(), nullptr, kAttrReadOnly));
  EXPECT_NE(GetAttributes(name.c_str(), nullptr) & kAttrReadOnly, 0u);
  EXPECT_TRUE(SetAttributesByName(name.c_str(), nullptr, 0));
  EXPECT_EQ(GetAttributes(name.c_str(), nullptr) & kAttrReadOnly, 0u);

  EXPECT_TRUE(IsDirectoryAttr(GetAttributes(dir.path().c_str(), nullptr)));
  EXPECT_FALSE(IsDirectoryAttr(kInvalidAttributes));
  std::string missing = dir / "missing";
  // A missing path gives kInvalidAttributes; PathExists and SetAttributesByName then fail on it.
  EXPECT_EQ(GetAttributes(missing.c_str(), nullptr), kInvalidAttributes);
  EXPECT_FALSE(PathExists(missing.c_str(), nullptr));
  EXPECT_FALSE(SetAttributesByName(missing.c_str(), nullptr, 0));

  std::string other = dir / "other.txt";
  ASSERT_TRUE(WriteFileBytes(other, "o"));
  // Renaming onto an existing file fails.
  EXPECT_FALSE(RenameByName(name.c_str(), other.c_str())) << "an existing target stays";
  std::string moved = dir / "moved.txt";
  // After a successful rename the old name no longer exists.
  EXPECT_TRUE(RenameByName(name.c_str(), moved.c_str()));
  EXPECT_FALSE(PathExists(name.c_str(), nullptr));

  EXPECT_TRUE(DeleteByName(moved.c_str(), nullptr));
  // A second delete of the same name fails.
  EXPECT_FALSE(DeleteByName(moved.c_str(), nullptr));
  EXPECT_FALSE(DeleteByName(dir.path().c_str(), nullptr)) << "folders are not deleted as files";
}

TEST_F(FileSysTest, SetTimesByNameOnAReadOnlyFileKeepsItReadOnly) {
  std::string name = dir / "ro.txt";
  ASSERT_TRUE(WriteFileBytes(name, "r"));
  ASSERT_TRUE(SetAttributesByName(name.c_str(), nullptr, kAttrReadOnly));
  // The moment 2001-02-03 04:05:06. It is an even second, so the 2-second MS-DOS resolution loses
  // nothing.
  TimeRecord modified = {2001, 2, 3, 4, 5, 6, 0};
  // Only the modification time is given; the other two times are null.
  SetTimesByName(name.c_str(), &modified, nullptr, nullptr);
  FoundFile found;
  ASSERT_TRUE(FindOne(name.c_str(), nullptr, found));
  // 0x2A4320A3 is the MS-DOS value of that record, so the time reached the file even though it is
  // read-only.
  EXPECT_EQ(found.DosTime, 0x2A4320A3u);
  // Setting the times leaves the read-only bit on.
  EXPECT_NE(found.Attributes & kAttrReadOnly, 0u);

  // Folders take times too (the host restores extracted folders' times this way).
  std::string folder = dir / "folder";
  ASSERT_EQ(MakeDir(folder.c_str(), nullptr, 0), kMakeDirDone);
  SetTimesByName(folder.c_str(), &modified, nullptr, nullptr);
  ASSERT_TRUE(FindOne(folder.c_str(), nullptr, found));
  EXPECT_EQ(found.DosTime, 0x2A4320A3u);
  // Clears read-only again before the test ends.
  SetAttributesByName(name.c_str(), nullptr, 0);  // so the temp folder can be removed
}

TEST_F(FileSysTest, CurrentFolder) {
  char saved[kNameSize];
  // The current folder is process-wide state, so it is saved here and restored below.
  ASSERT_TRUE(GetCurrentFolder(saved, sizeof saved));
  ASSERT_TRUE(SetCurrentFolder(dir.path().c_str()));
  // A relative name now resolves inside the temp folder.
  ASSERT_TRUE(WriteFileBytes("here.txt", "h"));
  EXPECT_TRUE(PathExists((dir / "here.txt").c_str(), nullptr));
  char small[2];
  // A buffer of two characters cannot hold the folder path, so the call fails.
  EXPECT_FALSE(GetCurrentFolder(small, sizeof small));
  EXPECT_TRUE(SetCurrentFolder(saved));
  // A folder that does not exist is refused.
  EXPECT_FALSE(SetCurrentFolder((dir / "missing").c_str()));
}

}  // namespace
