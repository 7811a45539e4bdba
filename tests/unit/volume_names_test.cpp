// Names of following volumes: old numbering (counted extension), new numbering (counted
// number in the file-name part), names without an extension, and names at the size limit.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive/volume.h"
#include "core/base.h"
#include "fsys/textconv.h"

namespace {

// The name in a heap block of exactly kNameSize bytes, so that a write past the buffer is
// caught by the address sanitizer.
struct NameBuffer {
  explicit NameBuffer(const std::string& text) : bytes(kNameSize, '\x7f') {
    memcpy(bytes.data(), text.c_str(), text.size() + 1);
  }
  char* data() { return bytes.data(); }
  std::string text() const { return std::string(bytes.data()); }
  std::vector<char> bytes;
};

// Follows `steps` volumes from `first`; "<none>" when a step finds no next name.
std::string After(const std::string& first, bool oldNumbering, int steps = 1) {
  NameBuffer name(first);
  for (int i = 0; i < steps; i++)
    if (!MakeNextVolumeName(name.data(), oldNumbering)) return "<none>";
  return name.text();
}

TEST(VolumeNames, OldNumberingCountsTheExtension) {
  struct Case {
    const char* name;
    int steps;
    const char* expected;
  } cases[] = {
      {"setup.exe", 1, "setup.z00"},
      {"setup.exe", 2, "setup.z01"},
      {"SETUP.EXE", 1, "SETUP.z00"},
      {"setup.sfx", 1, "setup.z00"},
      {"setup.z09", 1, "setup.z10"},
      {"name.zop", 12, "name.z11"},
      {"name.999", 1, "name.A00"},
      {"name.A99", 1, "name.B00"},
      {"data.bin", 1, "data.b00"},    // any other extension keeps its first character
      {"name.r5", 1, "name.r00"},     // one digit is not a number to count
      {"name.a", 1, "name.a00"},      // a short extension is lengthened
      {"name.", 1, "name.z00"},       // an empty extension becomes "zop" first
      {"archive", 1, "archive.z00"},  // no extension: ".zop" is added, then counted
      {"archive", 2, "archive.z01"},
      {"name.z001", 1, "name.z011"},  // characters after the third are left alone
      {"dir.v1/archive", 1, "dir.v1/archive.z00"},    // dots in folders do not count
      {"C:\\dir.d\\setup.exe", 1, "C:\\dir.d\\setup.z00"},
  };
  for (const Case& c : cases) EXPECT_EQ(After(c.name, true, c.steps), c.expected) << c.name;
}

TEST(VolumeNames, NewNumberingCountsTheNumberInTheName) {
  struct Case {
    const char* name;
    int steps;
    const char* expected;
  } cases[] = {
      {"setup.part1.exe", 1, "setup.part2.zop"},
      {"setup.part9.zop", 1, "setup.part10.zop"},
      {"setup.part99.zop", 1, "setup.part100.zop"},
      {"setup.part1.zop", 10, "setup.part11.zop"},
      {"name.part01.zop", 1, "name.part02.zop"},
      {"name.part09.zop", 1, "name.part10.zop"},
      {"9.zop", 1, "10.zop"},                          // the carry reaches the name's start
      {"name.part1_5.zop", 1, "name.part2_5.zop"},     // a number further left in the part
      {"vol7_2.zop", 1, "vol7_3.zop"},                 // ...but only after a dot
      {"dir/x.part3.bin", 1, "dir/x.part4.bin"},
      {"name.part1", 1, "name.part2"},                 // "part1" is the extension here
      {"name.part1.zop", 1, "name.part2.zop"},
      // No digit in the file-name part: there is no next name under this scheme (a digit
      // in a folder name is not the volume number).
      {"setup.exe", 1, "<none>"},
      {"dir7/setup.zop", 1, "<none>"},
      {"C:\\v2\\setup.zop", 1, "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(After(c.name, false, c.steps), c.expected) << c.name;
}

TEST(VolumeNames, NamesAtTheSizeLimit) {
  // 1023 bytes with a number to widen: a "1" cannot be inserted, and nothing changes.
  std::string full = std::string(1023 - strlen(".part9.zop"), 'a') + ".part9.zop";
  ASSERT_EQ(full.size(), 1023u);
  NameBuffer name(full);
  EXPECT_FALSE(MakeNextVolumeName(name.data(), false));
  EXPECT_EQ(name.text(), full);
  EXPECT_EQ(name.bytes[1023], 0);

  // One byte shorter, the insertion fills the buffer exactly.
  std::string almost = full.substr(1);
  NameBuffer fits(almost);
  EXPECT_TRUE(MakeNextVolumeName(fits.data(), false));
  EXPECT_EQ(fits.text(), almost.substr(0, almost.size() - 5) + "10.zop");
  EXPECT_EQ(fits.text().size(), 1023u);

  // Counting in place never needs room.
  std::string counted = std::string(1023 - 4, 'b') + ".z41";
  NameBuffer inPlace(counted);
  EXPECT_TRUE(MakeNextVolumeName(inPlace.data(), true));
  EXPECT_EQ(inPlace.text(), counted.substr(0, 1020) + "z42");

  // No extension and no room for ".zop"; an "exe" extension just fits its replacement.
  EXPECT_EQ(After(std::string(1020, 'c'), true), "<none>");
  EXPECT_EQ(After(std::string(1019, 'c'), true), std::string(1019, 'c') + ".z00");
  EXPECT_EQ(After(std::string(1019, 'c') + ".exe", true), std::string(1019, 'c') + ".z00");
  // A one-letter extension at the end of a full buffer cannot take its two digits.
  EXPECT_EQ(After(std::string(1021, 'd') + ".a", true), "<none>");
}

TEST(VolumeNames, ExtensionSearchStepsOverDoubleByteCharacters) {
  bool lead[256] = {};
  for (int c = 0x81; c <= 0x9F; c++) lead[c] = true;
  SetDoubleByteTableForTest(lead);
  // "\x81." is one character: the name has no extension of its own.
  EXPECT_EQ(After("ab\x81.cd", true), "ab\x81.cd.z00");
  EXPECT_EQ(After("ab\x81.cd.exe", true), "ab\x81.cd.z00");
  SetDoubleByteTableForTest(nullptr);
}

}  // namespace
