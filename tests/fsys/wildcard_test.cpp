// Masks: "*" and "?" with the dot rules of names, and paths against masks with folders.
#include "fsys/wildcard.h"

#include <gtest/gtest.h>

#include <string>

TEST(WildMatch, Table) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.txt", "Notes.TXT", true},
      {"*.TXT", "notes.txt", true},
      {"*.txt", "a.b.txt", true},  // through the general search
      {"*.txt", "a.txt.bak", false},
      {"*.txt", ".txt", true},
      {"*.txt", "txt", false},
      {"*.tx", "a.txt", false},
      {"*.t?t", "a.b.txt", true},
      {"*.", "readme", true},
      {"*.", "readme.", true},
      {"*.", "readme.txt", false},
      {"*.", "a.b.", false},
      {"*.*", "x", true},
      {"*.*", "x.y.z", true},
      {"*", "", true},
      {"*", "anything.at.all", true},
      {"", "", true},
      {"", "a", false},
      {"a?c", "ac", false},
      {"a?c", "abc", true},
      {"a?c", "ABC", true},
      {"?", "", false},
      {"name.", "name", true},
      {"name.", "name.", true},
      {"name.", "names", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"a*b*c", "abcbc", true},
      {"*x", "abcx", true},
      {"*x", "abcxy", false},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"rep*.d?c", "Report.DOC", true},
      {"rep*.d?c", "Report.DOCX", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, WildMatch(c.mask, c.name)) << "mask \"" << c.mask << "\" name \"" << c.name << "\"";
#ifndef _WIN32
  EXPECT_TRUE(WildMatch("\xC3\x89t\xC3\xA9*", "\xC3\xA9T\xC3\x89.txt"));  // Été* / éTÉ.txt
  EXPECT_TRUE(WildMatch("a?b", "a\xC3\xA9" "b")) << "\"?\" takes a whole character";
#endif
}

TEST(WildMatch, ManyStarsOnALongName) {
  // Each star would try every later position again: this must finish at once.
  const std::string as(1000, 'a');
  EXPECT_FALSE(WildMatch("*a*a*a*a*a*a*b", as.c_str()));
  EXPECT_TRUE(WildMatch("*a*a*a*a*a*a*b", (as + "b").c_str()));
  EXPECT_TRUE(WildMatch("*a?a*a*?*a*", as.c_str()));
}

TEST(MatchesMask, Table) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      // A mask naming a folder matches everything inside it.
      {"docs", "docs\\readme.txt", true},
      {"docs", "docs/readme.txt", true},
      {"DOCS", "docs\\sub\\a.txt", true},
      {"docs", "docs", true},
      {"docs", "docsx\\a", false},
      {"docs\\", "docs\\x", true},
      // The name's folder part begins with the mask's when the mask has wildcards.
      {"docs\\*.txt", "docs\\a.txt", true},
      {"docs\\*.txt", "docs\\sub\\a.txt", true},
      {"docs\\*.txt", "other\\docs\\a.txt", false},
      {"DOCS\\*.TXT", "docs\\A.txt", true},
      {"docs/*.txt", "docs/a.txt", true},
      {"*.txt", "a.txt", true},
      {"*.txt", "dir\\a.txt", true},
      {"*.txt", "a.doc", false},
      // Without wildcards the folders must be equal.
      {"docs\\a.txt", "docs\\a.txt", true},
      {"docs\\a.txt", "other\\a.txt", false},
      {"docs\\a.txt", "docs\\sub\\a.txt", false},
      // Wildcards in the mask's folder: the whole path is matched.
      {"d*\\a.txt", "docs\\a.txt", true},
      {"d*\\a.txt", "docs\\b.txt", false},
      // The tool's own temporary files are not matched by wildcards.
      {"*.txt", "__zop_tmp.txt", false},
      {"*", "dir\\__ZOP_x", false},
      {"__zop_x", "__zop_x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, MatchesMask(c.mask, c.name)) << "mask \"" << c.mask << "\" name \"" << c.name << "\"";
}
