// Name fields of file headers: the packed Unicode form, the UTF-8 form, separators.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "archive/format.h"
#include "archive/header_fields.h"
#include "fsys/textconv.h"

namespace {

std::u16string Wide(const wchar* w) { return std::u16string(w); }

// The name field in a heap block of exactly its size, so that a read past it is caught.
std::vector<uint8> Field(const std::string& bytes) { return std::vector<uint8>(bytes.begin(), bytes.end()); }

TEST(PackedName, OpcodesAndCorrectedRun) {
  struct Case {
    const char* what;
    std::string field;
    std::u16string expected;
  } cases[] = {
      // Opcode 3 with B = 0x85, C = 0x01: 7 units, each the name byte at the same position
      // plus 1, with the high byte H = 0x04.
      {"run with correction", std::string("abcdefg\0", 8) + "\x04\xC0\x85\x01",
       u"\u0462\u0463\u0464\u0465\u0466\u0467\u0468"},
      // Opcode 3 without the high bit: B + 2 units copied from the name field.
      {"plain run", std::string("abc\0\x00\xC0\x01", 7), u"abc"},
      // Opcodes 0, 1, 2 in one flag byte (00 01 10 ..): a byte, H:byte, a 16-bit unit.
      {"single units", std::string("x\0", 2) + std::string("\x30\x18\x41\x42\x3A\x04", 6),
       u"A\u3042\u043A"},
  };
  for (const Case& c : cases) {
    std::vector<uint8> field = Field(c.field);
    size_t narrow = strlen(reinterpret_cast<const char*>(field.data()));
    wchar out[kNameSize];
    size_t length = DecodePackedName(field.data(), field.size(), narrow, out, kNameSize);
    EXPECT_EQ(Wide(out), c.expected) << c.what;
    EXPECT_EQ(length, c.expected.size()) << c.what;
  }
}

TEST(PackedName, NeverReadsOutsideTheField) {
  // Runs and units that refer to bytes past the end of the field end the name there.
  const std::string fields[] = {
      std::string("ab\0\x00\xC0\x7F", 6),            // run of 129 units from a 6-byte field
      std::string("ab\0", 3) + "\x01\xC0\xFF\x05",        // corrected run, long
      std::string("ab\0", 3) + "\x01\xC0\x85",            // correction byte missing
      std::string("ab\0", 3) + "\x01\x80\x41",            // 16-bit unit cut in half
      std::string("ab\0\x01\x00", 5),           // flag byte is the last byte
      std::string("ab\0", 3),                             // no packed bytes at all
  };
  for (const std::string& bytes : fields) {
    std::vector<uint8> field = Field(bytes);
    wchar out[kNameSize];
    size_t length = DecodePackedName(field.data(), field.size(), 2, out, kNameSize);
    EXPECT_LE(length, field.size());
    EXPECT_EQ(out[length], 0);
  }
}

TEST(PackedName, OutputLimitKeepsRoomForTheTerminator) {
  // A field whose runs would produce more units than the limit: the name is cut at
  // limit - 1 units.
  std::string bytes(300, 'n');
  bytes += '\0';
  bytes += '\0';  // H
  for (int i = 0; i < 10; i++) bytes += std::string("\xC0\x7F", 2);  // 129 units each
  std::vector<uint8> field = Field(bytes);
  wchar out[16];
  size_t length = DecodePackedName(field.data(), field.size(), 300, out, 16);
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(out[15], 0);
}

TEST(EntryName, ThreeForms) {
  struct Case {
    const char* what;
    std::string field;
    uint16 flags;
    std::string name;        // narrow, OEM
    std::u16string wide;
    uint16 flagsAfter;
  } cases[] = {
      {"narrow with / separators", "dir/sub\\file.txt", 0, "dir\\sub\\file.txt", u"", 0},
      {"UTF-8 field (no zero byte)", "dir/Gr\xC3\xBC\xC3\x9F" "e", FILE_UNICODE_NAME,
       "dir\\Gr\x81\xE1" "e", u"dir\\Gr\u00FC\u00DFe", FILE_UNICODE_NAME},
      {"narrow + packed form", std::string("a/b\0\x00\xC0\x01", 7), FILE_UNICODE_NAME,
       "a\\b", u"a\\b", FILE_UNICODE_NAME},
      {"packed form decodes empty", std::string("abc\0", 4) + "\x04", FILE_UNICODE_NAME, "abc",
       u"", 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8> field = Field(c.field);
    char name[kNameSize];
    wchar wide[kNameSize];
    uint16 flags = c.flags;
    DecodeEntryName(field.data(), field.size(), flags, name, wide);
    EXPECT_EQ(std::string(name), c.name) << c.what;
    EXPECT_EQ(Wide(wide), c.wide) << c.what;
    EXPECT_EQ(flags, c.flagsAfter) << c.what;
  }
}

TEST(EntryName, LongNarrowNameKeeps1023Bytes) {
  std::vector<uint8> field(4095, 'q');
  char name[kNameSize];
  wchar wide[kNameSize];
  uint16 flags = 0;
  DecodeEntryName(field.data(), field.size(), flags, name, wide);
  EXPECT_EQ(strlen(name), 1023u);
}

TEST(Separators, NarrowScanStepsOverDoubleByteCharacters) {
  bool lead[256] = {};
  lead[0x81] = true;
  SetDoubleByteTableForTest(lead);
  // 0x81 0x2F is one double-byte character whose trail byte looks like "/".
  char name[] = "a/\x81/b/";
  NormalizeSeparators(name);
  SetDoubleByteTableForTest(nullptr);
  EXPECT_EQ(std::string(name), "a\\\x81/b\\");
}

}  // namespace
