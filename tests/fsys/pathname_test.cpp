// Path names: stored names made safe below the destination, parts of paths, roots, versions,
// valid names, and double-byte stepping in all of them.
#include "fsys/pathname.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "fsys/textconv.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Each byte becomes the code unit of the same value, with no code-page conversion, so the names
// given here are ASCII.
std::u16string Widen(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w.push_back(c);
  return w;
}

// The offset is printed as text, with "null" for a null pointer, so a failing check shows where a
// scan stopped.
std::string Offset(const char* base, const char* p) {
  return p == nullptr ? "null" : std::to_string(p - base);
}

class PathDoubleByte : public ::testing::Test {
 protected:
  // Marks bytes 0x81–0x9F as lead bytes, each of which takes the next byte as its second half.
  void SetUp() override {
    bool lead[256] = {};
    for (int c = 0x81; c <= 0x9F; c++) lead[c] = true;
    SetDoubleByteTableForTest(lead);
  }
  // Passing null undoes the table set in SetUp.
  void TearDown() override { SetDoubleByteTableForTest(nullptr); }
};

}  // namespace

// Drive letters, "\\?\" and server-share prefixes, and leading separators are cut off. So is
// everything up to a part made only of dots that a separator follows. The rest is copied to out
// and also returned as a pointer into the input.
TEST(SafeRelativePath, StaysBelowTheDestination) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"dir\\file", "dir\\file"},
      {"C:\\dir\\file", "dir\\file"},
      {"C:dir\\file", "dir\\file"},
      {"\\\\server\\share\\dir\\file", "dir\\file"},
      {"\\\\server\\share", "server\\share"},
      {"\\\\?\\C:\\x", "x"},
      {"//server/share/x", "server/share/x"},
      {"a\\..\\..\\b", "b"},
      {"..\\..\\x", "x"},
      {"../../x", "x"},
      {"dir/../file", "file"},
      {"a/..\\b", "b"},
      {"a\\../b", "b"},
      {"\\..\\x", "x"},
      {"C:\\..\\x", "x"},
      {"C:..\\x", "x"},
      {"C:C:\\x", "x"},
      {"C:\\C:\\x", "x"},
      {"/abs/x", "abs/x"},
      {"\\\\\\x", "x"},
      {".\\name", "name"},
      {"..\\name", "name"},
      {"...\\name", "name"},
      {"./.\\../name", "name"},
      {"...name", "...name"},
      {"a..b\\c..", "a..b\\c.."},
      {"..", ""},
      {"x\\..\\..", ""},
      {"a\\..", "a\\.."},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[kNameSize];
    // Only "\" opens a server-share prefix, so "//server/share/x" just loses its leading slashes.
    // "\\server\share" with nothing after it keeps "server\share".
    const char* start = SafeRelativePath(c.name, out);
    // A final ".." after a name is kept, so "a\.." stays as it is. A rest of just ".." becomes
    // empty, so "x\..\.." gives "".
    EXPECT_STREQ(c.expected, out);
    EXPECT_STREQ(c.expected, start);
    // The returned pointer always lies inside the input, at most at its terminator.
    EXPECT_GE(start, c.name);
    EXPECT_LE(start, c.name + strlen(c.name));

    std::u16string wide = Widen(c.name);
    wchar wout[kNameSize];
    // The wide overload follows the same rules and must give the same text.
    const wchar* wstart = SafeRelativePath(wide.c_str(), wout);
    EXPECT_EQ(Widen(c.expected), std::u16string(wout));
    EXPECT_EQ(Widen(c.expected), std::u16string(wstart));
  }
  const char name[] = "..\\x";
  // With out null only the pointer is returned; here it points past "..\", at offset 3.
  EXPECT_EQ(name + 3, SafeRelativePath(name, nullptr)) << "out may be left out";
}

TEST(SafeRelativePath, LongNamesAreCutTo1023Characters) {
  for (const std::string prefix : {"", "..\\", "C:\\", "\\\\server\\share\\"}) {
    SCOPED_TRACE(prefix);
    std::string name = prefix + std::string(1500, 'a');
    std::vector<char> out(kNameSize + 64, 'Z');
    const char* start = SafeRelativePath(name.c_str(), out.data());
    // The returned pointer is not cut; it still reaches all 1500 characters left after the prefix.
    EXPECT_EQ(1500u, strlen(start)) << "the pointer keeps the whole rest";
    // out takes at most 1023 characters plus the terminator. The 'Z' fill past kNameSize shows
    // that nothing is written beyond it.
    EXPECT_EQ(std::string(1023, 'a'), std::string(out.data()));
    for (size_t i = kNameSize; i < out.size(); i++) ASSERT_EQ('Z', out[i]) << "overrun at " << i;

    std::u16string wide = Widen(name);
    std::vector<wchar> wout(kNameSize + 64, u'Z');
    SafeRelativePath(wide.c_str(), wout.data());
    EXPECT_EQ(std::u16string(1023, u'a'), std::u16string(wout.data()));
    for (size_t i = kNameSize; i < wout.size(); i++) ASSERT_EQ(u'Z', wout[i]) << "overrun at " << i;
  }
}

// NameOf starts after the last separator or drive colon. ExtensionOf starts at the last dot of
// that name and is null when the name has no dot. So the dot in dir.v2 does not count, and
// ".hidden" is all extension.
TEST(PathParts, NameAndExtension) {
  struct Case {
    const char* path;
    const char* name;
    const char* ext;  // null: none
  } cases[] = {
      {"file.txt", "file.txt", ".txt"},
      {"C:file", "file", nullptr},
      {"dir/sub\\file", "file", nullptr},
      {"dir.v2\\readme", "readme", nullptr},
      {"a.b.c", "a.b.c", ".c"},
      {"dir\\.hidden", ".hidden", ".hidden"},
      {"dir\\", "", nullptr},
      {"C:", "", nullptr},
      {"\\\\server\\share", "share", nullptr},
      {"", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(c.name, NameOf(c.path));
    const char* ext = ExtensionOf(c.path);
    if (c.ext == nullptr) {
      EXPECT_EQ(nullptr, ext);
    } else {
      EXPECT_STREQ(c.ext, ext);
    }
    std::u16string wide = Widen(c.path);
    EXPECT_EQ(Widen(c.name), std::u16string(NameOf(wide.c_str())));
    const wchar* wext = ExtensionOf(wide.c_str());
    // Both forms must agree on whether an extension exists before their texts are compared.
    EXPECT_EQ(c.ext == nullptr, wext == nullptr);
    if (c.ext != nullptr && wext != nullptr) {
      EXPECT_EQ(Widen(c.ext), std::u16string(wext));
    }
  }
  // The extension is given without its dot and is compared ignoring case.
  EXPECT_TRUE(HasExtension("dir\\A.TXT", "txt"));
  EXPECT_FALSE(HasExtension("dir.txt\\a", "txt"));
  // A name with no extension does not match an empty one.
  EXPECT_FALSE(HasExtension("a", ""));

  const char text[] = "abc";
  // LastCharOf points at the final character, or at the terminator of an empty text.
  EXPECT_EQ(text + 2, LastCharOf(text));
  EXPECT_EQ(text + 3, LastCharOf(text + 3)) << "an empty text is its own last character";
}

// FolderPartOf keeps the final separator. CutToFolder drops it unless it ends a root such as "C:\"
// or "\", and a bare "C:" stays as it is.
TEST(PathParts, FolderPartAndCutToFolder) {
  struct Case {
    const char* path;
    const char* folderPart;  // with its final separator
    const char* cut;         // CutToFolder
  } cases[] = {
      {"dir\\sub\\file", "dir\\sub\\", "dir\\sub"},
      {"dir/sub/file", "dir/sub/", "dir/sub"},
      {"C:\\dir\\file", "C:\\dir\\", "C:\\dir"},
      {"C:\\file", "C:\\", "C:\\"},
      {"C:file", "C:", "C:"},
      {"\\file", "\\", "\\"},
      {"/file", "/", "/"},
      {"a\\b", "a\\", "a"},
      {"file", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char out[kNameSize];
    FolderPartOf(c.path, out);
    EXPECT_STREQ(c.folderPart, out);
    char cut[kNameSize];
    // CutToFolder works in place, so each path is first copied into a writable buffer.
    strcpy(cut, c.path);
    CutToFolder(cut);
    EXPECT_STREQ(c.cut, cut);

    std::u16string wide = Widen(c.path);
    wchar wout[kNameSize];
    FolderPartOf(wide.c_str(), wout);
    EXPECT_EQ(Widen(c.folderPart), std::u16string(wout));
    wchar wcut[kNameSize];
    WCopy(wcut, wide.c_str());
    CutToFolder(wcut);
    EXPECT_EQ(Widen(c.cut), std::u16string(wcut));
  }
}

// A drive letter gives "X:\" even without a separator, as for "D:x". A server-share root gets a
// final separator only when the path goes on past the share, and "\\server" alone is kept whole.
// "1:" is no drive, and "\x" has no root.
TEST(PathParts, RootAndDriveLetter) {
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"d:\\x", "d:\\"},
      {"D:x", "D:\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server\\share\\dir\\x", "\\\\server\\share\\"},
      {"\\\\server", "\\\\server"},
      {"dir\\x", ""},
      {"1:\\x", ""},
      {"\\x", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char root[kNameSize];
    RootOf(c.path, root);
    EXPECT_STREQ(c.root, root);
  }
  EXPECT_TRUE(HasDriveLetter("c:"));
  EXPECT_TRUE(HasDriveLetter("Z:\\x"));
  EXPECT_FALSE(HasDriveLetter("1:"));
  EXPECT_FALSE(HasDriveLetter("c"));
  EXPECT_FALSE(HasDriveLetter(""));
}

// The version is the digits after the last ';', read up to the first non-digit: "a;7x" gives 7 and
// "a;x" gives 0. Cutting removes the whole ';' suffix either way.
TEST(PathParts, SplitVersion) {
  struct Case {
    const char* name;
    const char* wide;  // null: no wide name
    uint32 version;
    const char* nameAfterCut;
    const char* wideAfterCut;
  } cases[] = {
      {"file.txt;12", nullptr, 12, "file.txt", nullptr},
      {"file.txt", "file.txt;3", 3, "file.txt", "file.txt"},
      {"a;0", "a;5", 5, "a", "a"},
      {"a;2", "a;5", 2, "a", "a"},
      {"a;b;7", nullptr, 7, "a;b", nullptr},
      {"a;7x", nullptr, 7, "a", nullptr},
      {"a;x", nullptr, 0, "a", nullptr},
      {"plain", "plain", 0, "plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs first without and then with cutting. Without cutting both names stay as
    // given, but the version is still returned.
    for (bool cut : {false, true}) {
      char name[kNameSize];
      strcpy(name, c.name);
      // The wide name is copied with its terminator into a writable buffer, since SplitVersion may
      // cut it.
      std::u16string wide = c.wide != nullptr ? Widen(c.wide) : u"";
      std::vector<wchar> wbuf(wide.begin(), wide.end());
      wbuf.push_back(0);
      // A nonzero narrow version wins, so "a;2" with "a;5" gives 2. A zero or missing one falls
      // back to the wide name's version, so "a;0" gives 5.
      EXPECT_EQ(c.version, SplitVersion(name, c.wide != nullptr ? wbuf.data() : nullptr, cut));
      EXPECT_STREQ(cut ? c.nameAfterCut : c.name, name);
      if (c.wide != nullptr) {
        EXPECT_EQ(Widen(cut ? c.wideAfterCut : c.wide), std::u16string(wbuf.data()));
      }
    }
  }
}

// Without strict, only '?', '*' and a ':' outside the drive position become '_', so "a:b?c" keeps
// its colon at index 1. Strict also replaces < > | " and control characters, and keeps a drive
// colon and the separators.
TEST(NameValidity, MakeNameValidAndIsValidName) {
  struct Fix {
    const char* name;
    bool strict;
    const char* expected;
  } fixes[] = {
      {"a:b?c", false, "a:b_c"},
      {"ab:c", false, "ab_c"},
      {"a<b>|\"c*", false, "a<b>|\"c_"},
      {"a<b>|\"c*", true, "a_b___c_"},
      {"x\x01y", true, "x_y"},
      {"x\x01y", false, "x\x01y"},
      {"C:\\dir\\f:g", true, "C:\\dir\\f_g"},
  };
  for (const Fix& f : fixes) {
    SCOPED_TRACE(f.name);
    char buf[64];
    strcpy(buf, f.name);
    MakeNameValid(buf, f.strict);
    EXPECT_STREQ(f.expected, buf);
  }

  struct Valid {
    const char* name;
    bool valid;
  } names[] = {
      {"a.txt", true}, {"C:x", true},    {"dir\\file", true}, {"", false},   {"ab:c", false},
      {"a?b", false},  {"a*b", false},   {"a<b", false},      {"a>b", false}, {"a|b", false},
      {"a\"b", false}, {"a\x1F", false}, {"\x7F\xE9", true},
  };
  // IsValidName rejects an empty name, the characters that strict mode replaces, and a ':' past
  // the drive position. Bytes 0x7F and above pass.
  for (const Valid& v : names) EXPECT_EQ(v.valid, IsValidName(v.name)) << v.name;
}

TEST(PathParts, SlashesWildcardsSeparator) {
  char text[] = "a/b/c";
  // With no target, the conversion is done in place.
  SlashesToBackslashes(text, nullptr, 0);
  EXPECT_STREQ("a\\b\\c", text);

  char src[] = "x/y";
  char dst[8];
  SlashesToBackslashes(src, dst, sizeof(dst));
  EXPECT_STREQ("x\\y", dst);
  EXPECT_STREQ("x/y", src) << "the source stays as it was";
  char small[3] = {'Z', 'Z', 'Z'};
  // "x/y" needs four bytes with its terminator, so a 3-byte target gets only an empty string.
  SlashesToBackslashes(src, small, sizeof(small));
  EXPECT_STREQ("", small) << "a source that does not fit leaves the target empty";

  EXPECT_TRUE(HasWildcards("a*", nullptr));
  EXPECT_TRUE(HasWildcards("abc", u"a?"));
  // A wide name that is not null and not empty decides alone; an empty one leaves the answer to
  // the narrow name.
  EXPECT_FALSE(HasWildcards("a*", u"abc")) << "a wide name given and not empty decides";
  EXPECT_TRUE(HasWildcards("a*", u""));
  EXPECT_FALSE(HasWildcards(nullptr, nullptr));
  EXPECT_FALSE(HasWildcards("plain", nullptr));

#ifdef _WIN32
  EXPECT_EQ('\\', NativeSeparator());
#else
  EXPECT_EQ('/', NativeSeparator());
#endif
}

TEST(PathParts, FullPathOf) {
  char out[kNameSize];
#ifdef _WIN32
  FullPathOf("C:\\a\\.\\b\\..\\c", out);
  EXPECT_STREQ("C:\\a\\c", out);
#else
  // "." and ".." parts are resolved, and ".." at the root stays at the root.
  FullPathOf("/a/./b/../c", out);
  EXPECT_STREQ("/a/c", out);
  FullPathOf("/..", out);
  EXPECT_STREQ("/", out);
  char cwd[kNameSize];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  FullPathOf("x/../y", out);
  // A relative path is joined to the current folder, with no doubled "/" when that folder is the
  // root.
  EXPECT_EQ(std::string(cwd) + (strcmp(cwd, "/") == 0 ? "" : "/") + "y", out);
#endif
  std::string tooLong(3000, 'a');
  FullPathOf(tooLong.c_str(), out);
  EXPECT_EQ(1023u, strlen(out)) << "a path the system cannot take is kept (cut to the buffer)";
}

TEST_F(PathDoubleByte, ScansStepOverDoubleByteCharacters) {
  // 0x95 0x5C is one character whose second byte looks like a backslash.
  const char path[] = "dir\\\x95\\";
  // The byte after 0x95 is its second half, not a separator. So the name starts at offset 4, and
  // the last character is the pair that starts there.
  EXPECT_EQ("4", Offset(path, NameOf(path)));
  EXPECT_EQ("4", Offset(path, LastCharOf(path)));
  const char trailing[] = "ab\x95";  // a lead byte right before the terminator
  // A lead byte with no second byte before the terminator counts as the last character on its own.
  EXPECT_EQ("2", Offset(trailing, LastCharOf(trailing)));
  const char lead[] = "\x81:abc";  // no drive prefix: the colon is a second byte
  EXPECT_EQ("0", Offset(lead, NameOf(lead)));
  const char ext[] = "a.b\x95.";
  // The final '.' is the second byte of 0x95, so the extension starts at the dot at offset 1.
  EXPECT_EQ("1", Offset(ext, ExtensionOf(ext)));

  char name[] = "\x81?x?";  // the first "?" is a second byte and stays
  MakeNameValid(name, false);
  EXPECT_STREQ("\x81?x_", name);
  // '|' here is the second byte of 0x95, so the name counts as valid.
  EXPECT_TRUE(IsValidName("\x95|"));

  char folder[] = "a\\\x95\\\\b";
  // The text is a, '\', the pair 0x95 0x5C, '\', then b. Cutting at the last real separator keeps
  // "a\" and the pair.
  CutToFolder(folder);
  EXPECT_STREQ("a\\\x95\\", folder);

  char version[] = "f\x95;;2";
  // The first ';' is the second byte of 0x95, so the version is read after the second ';', and
  // cutting keeps "f" and the pair.
  EXPECT_EQ(2u, SplitVersion(version, nullptr, true));
  EXPECT_STREQ("f\x95;", version);
}
