// LZ decoder on hand-made streams: length corrections, symbol 258, short and repeat
// distances, the low-distance repeat code, table sets (pre-code runs, delta sets), the two
// end-of-file records between solid files, the size cap and unsupported versions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/stub_shell.h"
#include "tests/support/unpack_result_names.h"
#include "tests/unit/lz_memory_stream.h"
#include "tests/unit/lz_test_bits.h"
#include "unpack/unpacker.h"

namespace {

// Expected output, built by applying the same literals and matches to a plain vector.
struct Expect {
  std::vector<uint8_t> bytes;
  void Literal(uint8_t c) { bytes.push_back(c); }
  void Copy(size_t length, size_t distance) {
    for (size_t i = 0; i < length; i++) {
      size_t n = bytes.size();
      bytes.push_back(distance <= n ? bytes[n - distance] : 0);
    }
  }
};

// Literal byte i of the warm-up text (not periodic at short distances).
uint8_t Pattern(size_t i) { return uint8_t((i * 131 + (i >> 7) * 17 + (i >> 13)) & 0xFF); }

class LzDecoderTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> Decode(const std::vector<uint8_t>& packed, int64 target, bool solid = false,
                              int version = 29) {
    stream_.SetInput(packed);
    stream_.out.clear();
    unpacker_.setTargetSize(target);
    result_ = unpacker_.unpack(version, solid);
    return stream_.out;
  }
  void Warmup(TestBits& bits, Expect& expect, size_t count) {
    for (size_t i = 0; i < count; i++) {
      bits.Literal(Pattern(i));
      expect.Literal(Pattern(i));
    }
  }

  StubShell shell_;
  LzMemoryStream stream_;
  Unpacker unpacker_{&stream_, &stream_};
  UnpackResult result_;  // of the last Decode
  void SetUp() override { unpacker_.init(); }
};

const UnpackResult kDone = {UnpackStop::Done, DataFault::None};
const UnpackResult kInputEnded = {UnpackStop::InputEnded, DataFault::None};

TEST_F(LzDecoderTest, LengthCorrectionsByDistance) {
  // Length slot 0 codes length 3, plus one from distance 8192 and one more from 262144.
  // A repeat-distance match at the same distance keeps 2 + its coded value.
  struct Case {
    uint32_t distance;
    size_t newLength;
  };
  const Case cases[] = {{8191, 3}, {8192, 4}, {262143, 4}, {262144, 5}, {4194304, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    TestBits bits;
    Expect expect;
    bits.UniformTables();
    Warmup(bits, expect, c.distance + 5);
    bits.Match(0, 0, c.distance);
    expect.Copy(c.newLength, c.distance);
    bits.Main(259);  // recent distance 0, repeat-length symbol 0 -> length 2
    bits.Put(0, 5);
    expect.Copy(2, c.distance);
    bits.Literal('z');
    expect.Literal('z');
    bits.EndOfFile(false);
    std::vector<uint8_t> out = Decode(bits.Bytes(), int64(expect.bytes.size()) + 100);
    ASSERT_EQ(out.size(), expect.bytes.size());
    EXPECT_EQ(out, expect.bytes);
  }
}

TEST_F(LzDecoderTest, RepeatLastMatchBeforeAndAfterMatches) {
  TestBits bits;
  Expect expect;
  bits.UniformTables();
  bits.Main(258);  // no match yet: nothing
  bits.Literal('a');
  bits.Literal('b');
  bits.Literal('c');
  expect.Literal('a');
  expect.Literal('b');
  expect.Literal('c');
  bits.Match(1, 0, 3);  // length 4 at distance 3
  expect.Copy(4, 3);
  bits.Main(258);  // the same again
  expect.Copy(4, 3);
  bits.EndOfFile(false);
  EXPECT_EQ(Decode(bits.Bytes(), 1000), expect.bytes);
}

TEST_F(LzDecoderTest, ShortAndRecentDistances) {
  TestBits bits;
  Expect expect;
  bits.UniformTables();
  Warmup(bits, expect, 600);
  // Short distances: symbol 263 + k, base 0,4,8,16,32,64,128,192 + 1 + extra bits.
  const uint32_t shortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};
  const uint32_t shortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
  for (uint32_t k = 0; k < 8; k++) {
    uint32_t extra = (k * 5 + 1) & ((1u << shortBits[k]) - 1);
    bits.Main(263 + k);
    bits.Put(extra, int(shortBits[k]));
    expect.Copy(2, shortBase[k] + 1 + extra);
  }
  // Recent distances now, most recent first: d7, d6, d5, d4. Symbol 261 takes entry 2 and
  // moves it to the front; 262 then takes entry 3, which is d4.
  uint32_t d[8];
  for (uint32_t k = 0; k < 8; k++) d[k] = shortBase[k] + 1 + ((k * 5 + 1) & ((1u << shortBits[k]) - 1));
  bits.Main(261);
  bits.Put(9, 5);  // repeat-length slot 9: 10 + 2 + 1 extra bit
  bits.Put(1, 1);
  expect.Copy(13, d[5]);
  bits.Main(262);
  bits.Put(0, 5);
  expect.Copy(2, d[4]);
  bits.Main(260);  // entry 1 is now d5
  bits.Put(27, 5);
  bits.Put(31, 5);  // 224 + 31 + 2 = 257
  expect.Copy(257, d[5]);
  bits.EndOfFile(false);
  EXPECT_EQ(Decode(bits.Bytes(), 100000), expect.bytes);
}

TEST_F(LzDecoderTest, LowDistanceSlotsAndRepeatCode) {
  TestBits bits;
  Expect expect;
  bits.UniformTables();
  Warmup(bits, expect, 5000);
  // Slots 10 and 11 carry four extra bits, all of them from the low-distance code.
  bits.Match(0, 0, 33 + 7);  // slot 10 (base 32)
  expect.Copy(3, 40);
  bits.Match(0, 0, 49 + 12);  // slot 11 (base 48)
  expect.Copy(3, 61);
  // Low symbol 16 reuses the previous low part (12) and makes the next 15 far matches
  // reuse it without a low symbol; the 17th reads one again.
  bits.Match(0, 0, 33 + 12, 16);
  expect.Copy(3, 45);
  for (int i = 0; i < 15; i++) {
    uint32_t distance = (i % 2 ? 1025 : 97) + 12;  // slots 20/13: 12 in the low four bits
    bits.Match(0, 0, distance, -2);
    expect.Copy(3, distance);
  }
  bits.Match(0, 0, 2049 + 3);
  expect.Copy(3, 2052);
  bits.EndOfFile(false);
  EXPECT_EQ(Decode(bits.Bytes(), 100000), expect.bytes);
}

TEST_F(LzDecoderTest, PreCodeZeroRunStopsAtLastEntry) {
  // Pre-code entries 0..17 get length 5 and a run of 17 zeros starts at 18: only 18 and 19
  // are cleared and the main lengths follow at once.
  TestBits bits;
  bits.Put(0, 2);
  for (int i = 0; i < 18; i++) bits.Put(5, 4);
  bits.Put(15, 4);
  bits.Put(15, 4);
  for (int i = 0; i < 404; i++) bits.Put(i < 299 ? 9 : i < 359 ? 6 : 5, 5);
  bits.Literal('o');
  bits.Literal('k');
  bits.EndOfFile(false);
  std::vector<uint8_t> out = Decode(bits.Bytes(), 10);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ok");
}

TEST_F(LzDecoderTest, NewTablesMidFileAsDelta) {
  // The second set is a delta of the first: all-zero differences give the same lengths, and
  // a run of 16 (repeat previous) over the first entries keeps them too.
  TestBits bits;
  bits.UniformTables();
  bits.Literal('A');
  bits.NewTablesFollow();
  bits.Align();
  bits.Put(0, 1);
  bits.Put(1, 1);  // delta
  for (int i = 0; i < 20; i++) bits.Put(5, 4);
  bits.Put(0, 5);                                    // entry 0: 9 + 0
  bits.Put(17, 5);                                   // repeat entry 0 for 11 + 127 entries
  bits.Put(127, 7);
  for (int i = 139; i < 404; i++) bits.Put(0, 5);    // unchanged
  bits.Literal('B');
  bits.EndOfFile(false);
  std::vector<uint8_t> out = Decode(bits.Bytes(), 10);
  EXPECT_EQ(std::string(out.begin(), out.end()), "AB");
}

TEST_F(LzDecoderTest, EndOfFileRecordsBetweenSolidFiles) {
  // 00 keeps the tables: the next solid file starts with symbols. 01 asks for a table set
  // at the start of the next file.
  for (bool newTables : {false, true}) {
    SCOPED_TRACE(newTables);
    TestBits first;
    first.UniformTables();
    first.Literal('1');
    first.EndOfFile(newTables);
    EXPECT_EQ(Decode(first.Bytes(), 1, false), std::vector<uint8_t>{'1'});

    TestBits second;
    if (newTables) second.UniformTables();
    second.Literal('2');
    second.EndOfFile(false);
    EXPECT_EQ(Decode(second.Bytes(), 1, true), std::vector<uint8_t>{'2'});
  }
  // Dropping the table set after 01 makes the next file misread its first bits.
  TestBits first;
  first.UniformTables();
  first.Literal('1');
  first.EndOfFile(true);
  Decode(first.Bytes(), 1, false);
  TestBits second;
  second.Literal('2');
  second.EndOfFile(false);
  EXPECT_NE(Decode(second.Bytes(), 1, true), std::vector<uint8_t>{'2'});
}

TEST_F(LzDecoderTest, SolidFileContinuesWindowAndHistory) {
  TestBits first;
  first.UniformTables();
  for (char c : std::string("solid!")) first.Literal(uint8_t(c));
  first.Match(0, 0, 6);  // "sol"
  first.EndOfFile(false);
  EXPECT_EQ(Decode(first.Bytes(), 9), std::vector<uint8_t>({'s', 'o', 'l', 'i', 'd', '!', 's', 'o', 'l'}));
  TestBits second;
  second.Main(258);  // the last match of the previous file, from its window
  second.EndOfFile(false);
  EXPECT_EQ(Decode(second.Bytes(), 3, true), std::vector<uint8_t>({'i', 'd', '!'}));
  // A non-solid file forgets it all: 258 gives nothing.
  TestBits third;
  third.UniformTables();
  third.Main(258);
  third.Literal('x');
  third.EndOfFile(false);
  EXPECT_EQ(Decode(third.Bytes(), 5, false), std::vector<uint8_t>{'x'});
}

TEST_F(LzDecoderTest, MatchAcrossWindowEnd) {
  // 4 MiB - 3 literals, then a match of 10 at distance 5 that wraps the window, then a
  // match at distance 4194304 (the byte one window back).
  TestBits bits;
  Expect expect;
  bits.UniformTables();
  Warmup(bits, expect, 4194304 - 3);
  bits.Match(7, 0, 5);  // length 10
  expect.Copy(10, 5);
  bits.Match(7, 0, 4194304);  // 10 + 2
  expect.Copy(12, 4194304);
  bits.Match(0, 0, 1);  // distance 1 repeats the previous byte
  expect.Copy(3, 1);
  bits.EndOfFile(false);
  std::vector<uint8_t> out = Decode(bits.Bytes(), int64(expect.bytes.size()));
  ASSERT_EQ(out.size(), expect.bytes.size());
  EXPECT_EQ(out, expect.bytes);
}

TEST_F(LzDecoderTest, OutputStopsAtTargetSize) {
  TestBits bits;
  bits.UniformTables();
  for (int i = 0; i < 100; i++) bits.Literal(uint8_t(i));
  bits.EndOfFile(false);
  std::vector<uint8_t> out = Decode(bits.Bytes(), 40);
  ASSERT_EQ(out.size(), 40u);
  EXPECT_EQ(out[39], 39);
  EXPECT_EQ(result_, kDone) << "the size is checked only when the full window is flushed";
}

// The window is neither cleared nor made anew between files: a non-solid file that asks
// for bytes from before its first one is refused, though the window holds bytes of the
// last file there (here a file that filled it more than once), and so is one that asks
// right after the last file left a wrapped window behind. Another init keeps the window
// and refuses the same.
TEST_F(LzDecoderTest, NonSolidFileCannotReachIntoTheLastOne) {
  TestBits full;
  full.UniformTables();
  full.Literal('a');
  for (int i = 0; i < 17000; i++) full.Match(27, 31, 1);  // 258 bytes each: 4.4 MB
  full.EndOfFile(false);
  const std::vector<uint8_t> first = full.Bytes();
  const size_t firstSize = 1 + 17000 * 258;

  struct Reach {
    const char* what;
    uint32_t literals;
    uint32_t distance;
  } reaches[] = {{"from the first byte, 1 back", 0, 1},
                 {"after 10 bytes, 11 back", 10, 11},
                 {"after 10 bytes, 3 MB back", 10, 3u << 20}};
  for (bool again : {false, true}) {
    for (const Reach& r : reaches) {
      SCOPED_TRACE(testing::Message() << r.what << (again ? " after init" : ""));
      Decode(first, int64(firstSize));
      ASSERT_EQ(result_, kDone);
      if (again) unpacker_.init();
      TestBits bits;
      bits.UniformTables();
      for (uint32_t i = 0; i < r.literals; i++) bits.Literal('b');
      bits.Match(0, 0, r.distance);
      bits.EndOfFile(false);
      std::vector<uint8_t> out = Decode(bits.Bytes(), 100);
      EXPECT_EQ(out, std::vector<uint8_t>(r.literals, 'b'));
      EXPECT_EQ(result_, (UnpackResult{UnpackStop::Damaged, DataFault::DistanceBeyondData}));
    }
  }
}

TEST_F(LzDecoderTest, OtherVersionsProduceNothing) {
  TestBits bits;
  bits.UniformTables();
  bits.Literal('x');
  bits.EndOfFile(false);
  std::vector<uint8_t> packed = bits.Bytes();
  for (int version : {20, 26, 28, 30, 50}) {
    stream_.reads = 0;
    EXPECT_TRUE(Decode(packed, 1, false, version).empty()) << version;
    EXPECT_EQ(stream_.reads, 0);
    EXPECT_EQ(result_.stop, UnpackStop::NotDecoded);
  }
  EXPECT_EQ(Decode(packed, 1, false, 36), std::vector<uint8_t>{'x'});
  EXPECT_EQ(result_, kDone);
}

TEST_F(LzDecoderTest, SeamsEndTheFileCleanly) {
  // A filter record (257) and a PPM block header are not decoded here: the file ends with
  // what was decoded before them.
  TestBits filter;
  filter.UniformTables();
  filter.Literal('a');
  filter.Main(257);
  filter.Put(0x80, 8);
  filter.Literal('b');
  filter.EndOfFile(false);
  std::vector<uint8_t> out = Decode(filter.Bytes(), 2);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], 'a');
  // Flags 0x80 and a one-byte body: the number read from 'b' names no definition.
  EXPECT_EQ(result_, (UnpackResult{UnpackStop::Damaged, DataFault::UndefinedFilter}));
  TestBits ppm;
  ppm.Put(0x80 | 0x20, 8);
  ppm.Put(0, 16);
  EXPECT_LE(Decode(ppm.Bytes(), 2).size(), 2u);
  // Order 1 releases the model, but the header's range coder took bytes from past the end.
  EXPECT_EQ(result_, kInputEnded);
}

TEST_F(LzDecoderTest, InputInSmallPiecesAndTruncation) {
  TestBits bits;
  Expect expect;
  bits.UniformTables();
  Warmup(bits, expect, 70000);
  bits.EndOfFile(false);
  std::vector<uint8_t> packed = bits.Bytes();
  stream_.chunk = 1000;  // refills see short reads
  std::vector<uint8_t> out = Decode(packed, int64(expect.bytes.size()));
  EXPECT_EQ(out, expect.bytes);
  EXPECT_EQ(result_, kDone);
  // Truncated: decoding runs on to the end of the input (the last few bits read as zeros)
  // and stops: the output is the data's prefix plus at most a few dozen bytes.
  for (size_t cut : {size_t(1), size_t(30), size_t(300), packed.size() / 2, packed.size() - 1}) {
    std::vector<uint8_t> part(packed.begin(), packed.begin() + cut);
    out = Decode(part, int64(expect.bytes.size()));
    size_t expected = cut > 511 ? (cut - 511) * 8 / 9 : 0;
    ASSERT_LE(out.size(), expect.bytes.size()) << cut;
    ASSERT_GE(out.size(), expected) << cut;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + expected, expect.bytes.begin())) << cut;
    EXPECT_LE(out.size(), cut * 8 / 9 + 40) << cut;
    // Not damaged: the stream ran out (or, cut in its last byte, ended in the zeros read
    // past the end as its end record does).
    EXPECT_FALSE(result_.damaged()) << cut;
    EXPECT_EQ(result_.stop, cut < packed.size() - 1 ? UnpackStop::InputEnded : UnpackStop::Done)
        << cut;
  }
  stream_.chunk = size_t(1) << 30;
}

}  // namespace
