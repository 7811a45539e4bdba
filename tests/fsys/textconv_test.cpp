// Character conversion: UTF-8 decoding limits, UTF-16 byte order, double-byte stepping,
// the code-page conversions, comparisons without regard to case, and the wide primitives.
#include "fsys/textconv.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Wraps a zero-terminated wide buffer so that EXPECT_EQ compares and prints the whole text; it
// reads up to the first zero unit, so the buffer must hold one.
std::u16string Units(const wchar* w) { return std::u16string(w); }

// Lead bytes of a typical double-byte code page.
struct DoubleByteTable {
  // Only bytes 0x81 to 0x9F and 0xE0 to 0xFC are lead bytes; every other entry stays false.
  bool lead[256] = {};
  DoubleByteTable() {
    for (int c = 0x81; c <= 0x9F; c++) lead[c] = true;
    for (int c = 0xE0; c <= 0xFC; c++) lead[c] = true;
  }
};

class TextDoubleByte : public ::testing::Test {
 protected:
  void SetUp() override { SetDoubleByteTableForTest(DoubleByteTable().lead); }
  // Null brings back the system table, as the TextDoubleByteTable test checks, so no later test
  // runs with this table left in place.
  void TearDown() override { SetDoubleByteTableForTest(nullptr); }
};

}  // namespace

// Capacity counts wide units including the terminator; decoding keeps what came before the first
// broken sequence and drops everything after it.
TEST(Utf8ToWide, DecodesAndStopsWhereTheSequenceBreaks) {
  struct Case {
    const char* name;
    const char* text;
    size_t capacity;
    std::u16string expected;
  } cases[] = {
      {"ascii", "abc", 16, u"abc"},
      {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", 16, u"\u00E9\u20AC"},
      {"four bytes to a surrogate pair", "A\xF0\x9F\x98\x80", 16, {u'A', 0xD83D, 0xDE00}},
      {"lone continuation byte", "ab\x80" "cd", 16, u"ab"},
      {"missing continuation at the end", "x\xE2\x82", 16, u"x"},
      {"missing continuation in the middle", "x\xE2\x82y", 16, u"x"},
      {"byte that starts nothing", "a\xF8\x80\x80\x80\x80", 16, u"a"},
      {"above U+10FFFF", "a\xF4\x90\x80\x80", 16, u"a"},
      {"overlong form kept", "\xC0\xAF", 16, u"/"},
      {"capacity 3 keeps two characters", "abc", 3, u"ab"},
      {"pair does not fit in the last unit", "a\xF0\x9F\x98\x80", 3, u"a"},
      {"capacity 1 is only the terminator", "abc", 1, u""},
      {"empty", "", 4, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer gets four spare units filled with 0xFFFF as a guard. With capacity 3 and "abc",
    // out[0..2] become 'a', 'b' and the terminator, and out[3..6] must still be 0xFFFF.
    std::vector<wchar> out(c.capacity + 4, 0xFFFF);
    Utf8ToWide(c.text, out.data(), c.capacity);
    EXPECT_EQ(c.expected, Units(out.data()));
    for (size_t i = c.capacity; i < out.size(); i++) EXPECT_EQ(0xFFFF, out[i]) << "wrote past capacity at " << i;
  }
}

// Only whole characters are written. With a size of 3, "A" takes one byte and the euro sign would
// need three more plus the terminator, so the output stops after "A".
TEST(WideToUtf8, EncodesWholeCharactersOnly) {
  const wchar text[] = {u'A', 0x20AC, 0xD83D, 0xDE00, 0};
  char out[16];
  WideToUtf8(text, out, sizeof(out));
  EXPECT_STREQ("A\xE2\x82\xAC\xF0\x9F\x98\x80", out);
  memset(out, 'Z', sizeof(out));
  WideToUtf8(text, out, 3);  // the euro sign needs three bytes: only "A" fits
  EXPECT_STREQ("A", out);
  const wchar lone[] = {u'x', 0xDC00, u'y', 0};
  WideToUtf8(lone, out, sizeof(out));
  // A low surrogate with no high one before it becomes a single '?', and the text goes on after
  // it.
  EXPECT_STREQ("x?y", out);
}

// Each unit is read low byte first, so 0xAC 0x20 gives 0x20AC. Reading stops after the zero unit,
// so out[3] keeps its 1.
TEST(Utf16Bytes, LowByteFirstAndStopsAfterZero) {
  const uint8 bytes[] = {0x41, 0x00, 0xAC, 0x20, 0x00, 0x00, 0x42, 0x00};
  wchar out[4] = {1, 1, 1, 1};
  BytesToWide(bytes, out, 4);
  EXPECT_EQ(0x41, out[0]);
  EXPECT_EQ(0x20AC, out[1]);
  EXPECT_EQ(0, out[2]);
  EXPECT_EQ(1, out[3]) << "nothing is stored after the zero unit";

  uint8 back[8];
  memset(back, 0xEE, sizeof(back));
  // Three units and the zero unit make six bytes; back[6] keeps 0xEE because writing stops at the
  // zero unit.
  WideToBytes(out, back, 4);
  EXPECT_EQ(0, memcmp(bytes, back, 6));
  EXPECT_EQ(0xEE, back[6]);

  wchar few[2] = {7, 7};
  // With a count of 1 only one unit is read, and nothing is written to few[1], not even a
  // terminator.
  BytesToWide(bytes, few, 1);  // count limits the units read
  EXPECT_EQ(0x41, few[0]);
  EXPECT_EQ(7, few[1]);
}

// The lead byte 0x81 at index 1 is followed by the terminator. NextChar must stop at text + 2
// rather than jump to text + 3, and the searches must not reach the backslash at index 3.
TEST_F(TextDoubleByte, SteppingNeverPassesTheTerminator) {
  EXPECT_TRUE(IsDoubleByteCodePage());
  EXPECT_TRUE(IsLeadByte(0x81));
  EXPECT_FALSE(IsLeadByte('a'));
  // A trailing lead byte, and a backslash beyond the terminator that no scan may see.
  const char text[] = "a\x81\0\\x";
  EXPECT_EQ(text + 2, NextChar(text + 1));
  EXPECT_EQ(nullptr, FindCharDb(text, '\\'));
  EXPECT_EQ(nullptr, FindLastCharDb(text, '\\'));
  EXPECT_EQ(text + 2, FindCharDb(text, 0));

  // 0x95 0x5C is one character whose second byte looks like a backslash.
  const char pair[] = "\x95\\a\\b\x95\\";
  EXPECT_EQ(pair + 2, NextChar(pair));
  EXPECT_EQ(pair + 3, FindCharDb(pair, '\\'));
  EXPECT_EQ(pair + 3, FindLastCharDb(pair, '\\'));
  // Under a double-byte table, the plain FindChar and FindLastChar step by characters the same way
  // the Db variants do.
  EXPECT_EQ(pair + 3, FindChar(pair, '\\'));
  EXPECT_EQ(pair + 3, FindLastChar(pair, '\\'));
}

// Installing the hook and then clearing it must leave IsDoubleByteCodePage as InitDoubleByteTable
// set it.
TEST(TextDoubleByteTable, SystemTableAfterTheHook) {
  InitDoubleByteTable();
  const bool before = IsDoubleByteCodePage();
  SetDoubleByteTableForTest(DoubleByteTable().lead);
  SetDoubleByteTableForTest(nullptr);
  EXPECT_EQ(before, IsDoubleByteCodePage());
#ifndef _WIN32
  EXPECT_FALSE(IsDoubleByteCodePage());  // UTF-8 plays the ANSI code page
  EXPECT_FALSE(IsLeadByte(0x81));
#endif
  const char pair[] = "\x95\\a";
  if (!IsDoubleByteCodePage()) {
    // With no double-byte table, 0x95 is one character on its own, so the byte 0x5C at index 1
    // counts as a backslash.
    EXPECT_EQ(pair + 1, FindChar(pair, '\\'));
  }
}

TEST(CompareNoCase, IgnoresCaseOnly) {
  EXPECT_EQ(0, CompareNoCase("readme.TXT", "README.txt"));
  EXPECT_LT(CompareNoCase("a", "B"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_LT(CompareNoCase("abc", "abcd"), 0);
  EXPECT_NE(0, CompareNoCase("a", ""));
  EXPECT_EQ(0, CompareNoCase("", ""));

  // At most n characters are compared: with 3 the texts are equal, and with 4 'd' meets 'x'.
  EXPECT_EQ(0, CompareNoCaseN("abcdef", "ABCxyz", 3));
  EXPECT_NE(0, CompareNoCaseN("abcdef", "ABCxyz", 4));
  EXPECT_NE(0, CompareNoCaseN("ab", "abc", 5)) << "a shorter text is not equal to a longer one";
  EXPECT_EQ(0, CompareNoCaseN("ab", "AB", 100)) << "the count stops at the terminator";
  EXPECT_EQ(0, CompareNoCaseN("x", "y", 0));
#ifndef _WIN32
  // UTF-8 letters beyond ASCII fold too.
  EXPECT_EQ(0, CompareNoCase("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"));          // été / ÉTÉ
  EXPECT_EQ(0, CompareNoCase("\xD0\xB4\xD0\xB0", "\xD0\x94\xD0\x90"));            // да / ДА
  EXPECT_EQ(0, CompareNoCase("\xCF\x83\xCE\xB1", "\xCE\xA3\xCE\x91"));            // σα / ΣΑ
  EXPECT_NE(0, CompareNoCase("\xC3\xA9", "e"));
  // A lone 0xC3 is not valid UTF-8 and is compared byte for byte.
  EXPECT_NE(0, CompareNoCase("\xC3", "\xC3\xA9")) << "a stray byte equals only itself";
#endif
}

TEST(CodePages, AsciiPassesThroughEveryConversion) {
  char buf[64];
  OemToAnsi("Readme 1.txt", buf);
  EXPECT_STREQ("Readme 1.txt", buf);
  AnsiToOem(buf, buf);
  EXPECT_STREQ("Readme 1.txt", buf);
  EXPECT_STREQ("dir\\a.txt", OemToAnsiShared("dir\\a.txt"));

  wchar wide[64];
  EXPECT_TRUE(AnsiToWide("hello", wide, 64));
  EXPECT_EQ(u"hello", Units(wide));
  EXPECT_TRUE(WideToAnsi(wide, buf, sizeof(buf)));
  EXPECT_STREQ("hello", buf);
  // Only "he" and the terminator fit into 3 bytes; the call reports failure but still terminates
  // the output.
  EXPECT_FALSE(WideToAnsi(wide, buf, 3)) << "the text does not fit";
  EXPECT_EQ(0, buf[2]) << "out stays terminated";

  EXPECT_EQ('A', UpperOem('a'));
  EXPECT_EQ('Z', UpperOem('Z'));
  EXPECT_EQ('1', UpperOem('1'));
}

#ifndef _WIN32
TEST(CodePages, PosixOemIsCp437AndAnsiIsUtf8) {
  char buf[64];
  OemToAnsi("\x80\x81x\xE1\xFE", buf);
  EXPECT_STREQ("\xC3\x87\xC3\xBCx\xC3\x9F\xE2\x96\xA0", buf);  // Çüxß■
  AnsiToOem(buf, buf);
  EXPECT_STREQ("\x80\x81x\xE1\xFE", buf);
  // Each character with no CP437 code becomes one '?': the three-byte euro sign gives one, and the
  // stray 0xFF gives another.
  AnsiToOem("a\xE2\x82\xAC" "b\xFF" "c", buf);  // the euro sign has no place in CP437
  EXPECT_STREQ("a?b?c", buf);

  struct Upper {
    int c, upper;
  } uppers[] = {{0x87, 0x80}, {0x81, 0x9A}, {0x84, 0x8E}, {0xA4, 0xA5}, {0xE1, 0xE1}, {0xB0, 0xB0}};
  for (const Upper& u : uppers) EXPECT_EQ(u.upper, UpperOem(u.c)) << std::hex << u.c;

  wchar wide[8];
  EXPECT_TRUE(AnsiToWide("\xE2\x82\xAC\xF0\x9F\x98\x80", wide, 8));
  EXPECT_EQ((std::u16string{0x20AC, 0xD83D, 0xDE00}), Units(wide));
  EXPECT_TRUE(WideToAnsi(wide, buf, sizeof(buf)));
  EXPECT_STREQ("\xE2\x82\xAC\xF0\x9F\x98\x80", buf);
  // Capacity 3 holds "ab" and the terminator; the call returns false but keeps what fit.
  EXPECT_FALSE(AnsiToWide("abc", wide, 3));
  EXPECT_EQ(u"ab", Units(wide));
}

TEST(CodePages, OemToAnsiInPlaceStaysInsideANameBuffer) {
  // 1023 OEM bytes that each become two UTF-8 bytes: converted in place, the text must end
  // inside the 1024-byte name buffer, on a whole character.
  std::vector<char> buf(kNameSize + 64, 'Z');
  // 1023 characters would need 2046 bytes. The output stops on a whole character: 511 characters
  // give 1022 bytes plus the terminator, and a 512th would need 1025.
  memset(buf.data(), 0x82, kNameSize - 1);  // é
  buf[kNameSize - 1] = 0;
  OemToAnsi(buf.data(), buf.data());
  size_t len = strlen(buf.data());
  EXPECT_EQ(1022u, len);
  for (size_t i = 0; i < len; i += 2) ASSERT_EQ("\xC3\xA9", std::string(buf.data() + i, 2)) << i;
  for (size_t i = kNameSize; i < buf.size(); i++) ASSERT_EQ('Z', buf[i]) << "overrun at " << i;

  std::string longName(3000, '\xB0');  // longer than a name buffer: shown shortened
  const char* shown = OemToAnsiShared(longName.c_str());
  // The shared result is cut to fit a name buffer: 1023 bytes and the terminator.
  EXPECT_EQ(1023u, strlen(shown));
}
#endif

// Bytes 0x20 through 0x7F pass. Tab, newline and anything above 0x7F fail, in both the narrow and
// wide forms.
TEST(IsPlainAscii, PrintableRangeOnly) {
  EXPECT_TRUE(IsPlainAscii("abc ~\x7F"));
  EXPECT_TRUE(IsPlainAscii(""));
  EXPECT_FALSE(IsPlainAscii("a\tb"));
  EXPECT_FALSE(IsPlainAscii("caf\xC3\xA9"));
  EXPECT_TRUE(IsPlainAscii(u"abc ~"));
  EXPECT_FALSE(IsPlainAscii(u"a\u00E9"));
  EXPECT_FALSE(IsPlainAscii(u"a\nb"));
}

TEST(WidePrimitives, BehaveAsTheNarrowOnes) {
  wchar buf[16];
  WCopy(buf, u"abc");
  EXPECT_EQ(3u, WLen(buf));
  WAppend(buf, u"def");
  EXPECT_EQ(u"abcdef", Units(buf));
  EXPECT_EQ(buf + 1, WFindChar(buf, u'b'));
  EXPECT_EQ(nullptr, WFindChar(buf, u'x'));
  EXPECT_EQ(buf + 6, WFindChar(buf, 0));
  WCopy(buf, u"a.b.c");
  EXPECT_EQ(buf + 3, WFindLastChar(buf, u'.'));
  EXPECT_EQ(buf + 1, WFindAny(buf, u"?."));
  EXPECT_EQ(nullptr, WFindAny(buf, u"*?"));

  wchar small[5] = {9, 9, 9, 9, 9};
  // WCopyN writes at most n units and then a terminator, so small[3] becomes 0 and small[4] keeps
  // its 9.
  WCopyN(small, u"abcdef", 3);  // three units and the terminator
  EXPECT_EQ(u"abc", Units(small));
  EXPECT_EQ(9, small[4]);
  WCopyN(small, u"x", 3);
  EXPECT_EQ(u"x", Units(small));

  // Leading spaces and a sign are accepted and digits are read up to the first non-digit. A
  // non-digit start gives 0, and overflow is held at 2147483647.
  EXPECT_EQ(123, WToInt(u"123abc"));
  EXPECT_EQ(-42, WToInt(u"  -42"));
  EXPECT_EQ(0, WToInt(u"x1"));
  EXPECT_EQ(2147483647, WToInt(u"99999999999999"));

  char text[4];
  memset(text, 'Z', sizeof(text));
  // The size includes the terminator, so 3 gives "ab" and text[3] is never touched.
  CopyText(text, "abcdef", 3);
  EXPECT_STREQ("ab", text);
  EXPECT_EQ('Z', text[3]);
}
