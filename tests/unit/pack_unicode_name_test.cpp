// The packed Unicode name encoder against a decoder written here from the format's
// description, and the name-form choice of zop a.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pack/unicode_name.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Decodes the packed form that follows the narrow name and its zero byte in `field`.
// Reads past the packed bytes, and runs that copy bytes beyond the narrow name, are
// failures of the encoder: `ok` turns false.
std::u16string DecodePacked(const Bytes& field, size_t narrowLength, bool& ok) {
  ok = true;
  const size_t L = 1024;
  const uint8_t* E = field.data() + narrowLength + 1;
  const size_t n = field.size() - narrowLength - 1;
  if (n == 0) {
    ok = false;
    return u"";
  }
  auto at = [&](size_t i) -> uint8_t {
    if (i >= n) {
      ok = false;
      return 0;
    }
    return E[i];
  };
  auto nameByte = [&](size_t o) -> uint8_t {
    if (o >= narrowLength) {
      ok = false;
      return 0;
    }
    return field[o];
  };
  std::u16string out(L, 0);
  const uint8_t H = E[0];
  size_t i = 1, o = 0;
  uint8_t flags = 0;
  int bitsLeft = 0;
  while (i < n && o < L) {
    if (bitsLeft == 0) {
      flags = at(i++);
      bitsLeft = 8;
    }
    switch (flags >> 6) {
      case 0:
        out[o++] = at(i++);
        break;
      case 1:
        out[o++] = (char16_t)(H * 256 + at(i++));
        break;
      case 2:
        out[o++] = (char16_t)(at(i) + at(i + 1) * 256);
        i += 2;
        break;
      case 3: {
        uint8_t B = at(i++);
        if (B & 0x80) {
          uint8_t C = at(i++);
          for (int len = (B & 0x7F) + 2; len > 0 && o < L; len--, o++)
            out[o] = (char16_t)(H * 256 + ((nameByte(o) + C) & 0xFF));
        } else {
          for (int len = B + 2; len > 0 && o < L; len--, o++) out[o] = nameByte(o);
        }
        break;
      }
    }
    flags = (uint8_t)(flags << 2);
    bitsLeft -= 2;
  }
  if (o >= L) o = L - 1;
  out.resize(o);
  return out;
}

Bytes Field(const std::string& narrow, const Bytes& packed) {
  Bytes field(narrow.begin(), narrow.end());
  field.push_back(0);
  field.insert(field.end(), packed.begin(), packed.end());
  return field;
}

// Encodes and decodes; returns the packed bytes.
Bytes RoundTrip(const std::string& narrow, const std::u16string& wide) {
  Bytes packed = EncodePackedUnicode(narrow, wide);
  bool ok;
  std::u16string back = DecodePacked(Field(narrow, packed), narrow.size(), ok);
  EXPECT_TRUE(ok) << "decoder read outside the packed bytes or the narrow name";
  EXPECT_EQ(back, wide);
  return packed;
}

TEST(PackedUnicode, FixedVectors) {
  struct Case {
    const char* what;
    std::string narrow;
    std::u16string wide;
    Bytes expected;
  } cases[] = {
      // A run of 3 units copied from the narrow name: opcode 3, B = 3 - 2.
      {"copy run", "abc", u"abc", {0x00, 0xC0, 0x01}},
      // One unit under the high byte: opcode 1.
      {"high byte", "?", u"\u0416", {0x04, 0x40, 0x16}},
      // Opcode 0 then opcode 1 in one flag byte.
      {"single units", "ab", u"a\u4E2D", {0x4E, 0x10, 0x61, 0x2D}},
      // A run shifted by C = 0x90 under H = 0x04: 0x8F -> 0x041F, 0x90 -> 0x0420.
      {"shifted run", "\x8F\x90", u"\u041F\u0420", {0x04, 0xC0, 0x80, 0x90}},
      // A surrogate pair: the first unit under H = 0xD8, the second whole (opcode 2).
      {"surrogates", "?", u"\U0001F600", {0xD8, 0x60, 0x3D, 0x00, 0xDE}},
      // Six operations take two flag bytes, each before its operations' bytes.
      {"two flag bytes", "", u"\u4E2Dab\u4E2Dcd",
       {0x4E, 0x41, 0x2D, 0x61, 0x62, 0x2D, 0x00, 0x63, 0x64}},
      // An empty name is the high byte alone.
      {"empty", "", u"", {0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RoundTrip(c.narrow, c.wide), c.expected);
  }
}

TEST(PackedUnicode, ScriptsRoundTrip) {
  struct Case {
    const char* what;
    std::string narrow;  // the narrow name in front (an OEM form or substitutes)
    std::u16string wide;
  } cases[] = {
      {"latin with OEM bytes", "Caf\x82_\x9A" "ber.txt", u"Café_Über.txt"},
      {"cyrillic, substitutes", "??????.txt", u"Привет.txt"},
      {"cyrillic, shifted bytes", "\x8F\xE0\xA8\xA2\xA5\xE2", u"Привет"},
      {"CJK", "????.txt", u"中文文件.txt"},
      {"emoji pairs", "??x??", u"😀x🎉"},
      {"mixed", "dir\\??????" "-?" "?-?" "?-\x82.txt", u"dir\\Привет-中文-😀-é.txt"},
      {"narrow shorter than wide", "ab", u"abcdef\u0401"},
      {"narrow longer than wide", "abcdefgh", u"abc"},
      {"narrow unrelated", "zzzz", u"abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundTrip(c.narrow, c.wide);
  }
}

TEST(PackedUnicode, LongRunsSplitAtTheLengthLimit) {
  // Runs hold at most 129 units; 1023 units is the longest name a reader keeps.
  for (size_t length : {128u, 129u, 130u, 258u, 259u, 1023u}) {
    SCOPED_TRACE(length);
    std::string narrow(length, 'x');
    std::u16string wide(length, u'x');
    Bytes packed = RoundTrip(narrow, wide);
    EXPECT_LE(packed.size(), 1 + 2 * (length / 129 + 1) + 1) << "runs were not used";
    // The same under a correction: narrow 'x' (0x78) -> U+0478.
    std::u16string shifted(length, u'\u0478');
    RoundTrip(narrow, shifted);
  }
}

TEST(PackedUnicode, RandomNamesRoundTrip) {
  std::mt19937 rng(12345);
  const char16_t pool[] = {u'a', u'Z', u'.', u'\\', u'\u00E9', u'\u00FC', u'\u0416', u'\u0430',
                           u'\u044F', u'\u4E2D', u'\u6587', u'\u3042', 0xD83D, 0xDE00};
  for (int round = 0; round < 2000; round++) {
    size_t length = rng() % 40;
    std::u16string wide;
    for (size_t k = 0; k < length; k++) wide.push_back(pool[rng() % (sizeof(pool) / 2)]);
    // The narrow name: the low byte, a substitute, a shifted byte, or nothing at the end.
    std::string narrow;
    size_t narrowLength = rng() % 4 == 0 ? rng() % (length + 3) : length;
    int shift = (int)(rng() % 256);
    for (size_t k = 0; k < narrowLength; k++) {
      char16_t unit = k < length ? wide[k] : u'q';
      int pick = (int)(rng() % 4);
      uint8_t byte = pick == 0 ? '?' : pick == 1 ? (uint8_t)(unit - shift) : (uint8_t)unit;
      if (byte == 0) byte = '?';
      narrow.push_back((char)byte);
    }
    SCOPED_TRACE(round);
    RoundTrip(narrow, wide);
    if (HasFailure()) break;
  }
}

// --- the name-form choice of zop a (CP437 as the OEM code page of this host) ---------------

std::string Utf8Of(const Bytes& field) { return std::string(field.begin(), field.end()); }

TEST(StoredNameChoice, FormsByName) {
  struct Case {
    const char* name;
    enum { Plain, Packed, Utf8 } form;
    std::string narrow;  // expected narrow part for Plain and Packed
  } cases[] = {
      {"dir\\readme.txt", Case::Plain, "dir\\readme.txt"},
      {"a b~!.txt", Case::Plain, "a b~!.txt"},
      {"Café.txt", Case::Packed, "Caf\x82.txt"},
      {"dir\\Über£.txt", Case::Packed, "dir\\\x9A" "ber\x9C.txt"},
      {"Привет.txt", Case::Utf8, ""},
      {"中文.txt", Case::Utf8, ""},
      {"😀.txt", Case::Utf8, ""},
      {"é-中.txt", Case::Utf8, ""},  // one character without an OEM form is enough
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredName stored;
    ASSERT_EQ(MakeStoredName(c.name, stored), NameError::None);
    std::u16string wide;
    ASSERT_TRUE(Utf8ToUtf16Strict(c.name, wide));
    switch (c.form) {
      case Case::Plain:
        EXPECT_FALSE(stored.Unicode);
        EXPECT_EQ(Utf8Of(stored.Field), c.narrow);
        break;
      case Case::Packed: {
        EXPECT_TRUE(stored.Unicode);
        ASSERT_GT(stored.Field.size(), c.narrow.size());
        EXPECT_EQ(std::string(stored.Field.begin(), stored.Field.begin() + c.narrow.size()), c.narrow);
        EXPECT_EQ(stored.Field[c.narrow.size()], 0);
        bool ok;
        EXPECT_EQ(DecodePacked(stored.Field, c.narrow.size(), ok), wide);
        EXPECT_TRUE(ok);
        break;
      }
      case Case::Utf8:
        EXPECT_TRUE(stored.Unicode);
        EXPECT_EQ(Utf8Of(stored.Field), c.name);  // the whole field, no zero byte
        break;
    }
  }
}

TEST(StoredNameChoice, RejectsBadAndOverlongNames) {
  StoredName stored;
  for (const char* bad : {"bad\xff.txt", "\xC0\xAF", "\xED\xA0\x80", "cut\xE4\xB8"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(MakeStoredName(bad, stored), NameError::NotUtf8);
  }
  // Readers keep 1023 narrow bytes and 1023 UTF-16 units.
  EXPECT_EQ(MakeStoredName(std::string(1023, 'a'), stored), NameError::None);
  EXPECT_EQ(MakeStoredName(std::string(1024, 'a'), stored), NameError::TooLong);
  std::string cjk;
  for (int k = 0; k < 1023; k++) cjk += "中";
  EXPECT_EQ(MakeStoredName(cjk, stored), NameError::None);
  EXPECT_EQ(MakeStoredName(cjk + "中", stored), NameError::TooLong);
  std::string emoji;
  for (int k = 0; k < 512; k++) emoji += "😀";  // 1024 units
  EXPECT_EQ(MakeStoredName(emoji, stored), NameError::TooLong);
  std::string latin;
  for (int k = 0; k < 1023; k++) latin += "é";
  ASSERT_EQ(MakeStoredName(latin, stored), NameError::None);
  EXPECT_LE(stored.Field.size(), kMaxStoredField);
}

}  // namespace
