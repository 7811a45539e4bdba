// Filter records and their scheduling on hand-made LZ streams: new and reused definitions,
// block lengths, register masks, global data, start + 258, chains, resets, failures,
// solid files, blocks across the window end and skipOnce near a full window; and the
// record framing of PPM blocks over a stub byte source.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "encode/filter_programs.h"
#include "encode/filter_record_writer.h"
#include "tests/support/stub_shell.h"
#include "tests/support/unpack_result_names.h"
#include "tests/unit/filter_test_asm.h"
#include "tests/unit/lz_memory_stream.h"
#include "tests/unit/lz_test_bits.h"
#include "unpack/filter_records.h"
#include "unpack/unpacker.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes R0 at [0], R5 (use count) at [4], R6 (file offset) at [8] and R4 (length) at [12].
Bytes StampProgram() {
  FilterAsm a;
  a.Op(kOpMov, false, A(0), R(0))
      .Op(kOpMov, false, A(4), R(5))
      .Op(kOpMov, false, A(8), R(6))
      .Op(kOpMov, false, A(12), R(4));
  return a.Code();
}
// Copies the first four bytes of the record's global data over the block's first four.
Bytes GlobalProgram() {
  FilterAsm a;
  a.Op(kOpMov, false, A(0), A(0x3C040));
  return a.Code();
}

void Stamp(Bytes& out, size_t at, uint32_t r0, uint32_t use, uint32_t offset, uint32_t length) {
  uint32_t v[4] = {r0, use, offset, length};
  for (int k = 0; k < 16; k++) out[at + size_t(k)] = uint8_t(v[k / 4] >> (8 * (k % 4)));
}
void Delta(Bytes& out, size_t at, size_t length) {
  uint8_t p = 0;
  for (size_t i = at; i < at + length; i++) out[i] = p = uint8_t(p - out[i]);
}

// The stream and the output it should give, written side by side.
struct Stream {
  TestBits bits;
  Bytes expect;
  Stream() { bits.UniformTables(); }
  void Literals(size_t n, uint32_t seed = 1) {
    for (size_t i = 0; i < n; i++) {
      uint8_t c = uint8_t((i * 37 + seed * 11 + (i >> 5)) & 0xFF);
      bits.Literal(c);
      expect.push_back(c);
    }
  }
  // n bytes of repeats of the last byte (matches of distance 1).
  void Run(size_t n) {
    uint8_t last = expect.empty() ? 0 : expect.back();
    while (n > 0) {
      size_t len = n > 258 ? 258 : n;
      if (len < 3) {
        bits.Literal(last);
        expect.push_back(last);
        n--;
        continue;
      }
      // Length slot 27 covers 227..258; smaller ones use slot 0 + literals.
      if (len >= 227) {
        bits.Match(27, uint32_t(len - 227), 1);
      } else {
        bits.Match(0, 0, 1);
        len = 3;
      }
      expect.insert(expect.end(), len, last);
      n -= len;
    }
  }
  void Record(const FilterRecordSpec& spec) {
    bits.Main(257);
    for (uint8_t b : BuildFilterRecord(spec)) bits.Put(b, 8);
  }
  void RawRecord(const Bytes& bytes) {
    bits.Main(257);
    for (uint8_t b : bytes) bits.Put(b, 8);
  }
  Bytes Finish() {
    bits.EndOfFile(false);
    return bits.Bytes();
  }
};

FilterRecordSpec NewDefinition(uint32_t coded, const Bytes& program, uint32_t length) {
  FilterRecordSpec s;
  s.hasNumber = true;
  s.codedNumber = coded;
  s.hasLength = true;
  s.length = length;
  s.hasProgram = true;
  s.program = program;
  return s;
}
FilterRecordSpec Use(uint32_t coded, uint32_t start = 0) {
  FilterRecordSpec s;
  s.hasNumber = true;
  s.codedNumber = coded;
  s.start = start;
  return s;
}

class FilterRecordsTest : public ::testing::Test {
 protected:
  Bytes Decode(const Bytes& packed, size_t target, bool solid = false) {
    stream_.SetInput(packed);
    stream_.out.clear();
    unpacker_.setTargetSize(int64(target));
    result_ = unpacker_.unpack(29, solid);
    return stream_.out;
  }
  StubShell shell_;
  LzMemoryStream stream_;
  Unpacker unpacker_{&stream_, &stream_};
  UnpackResult result_;  // of the last Decode
  void SetUp() override { unpacker_.init(); }
};

TEST_F(FilterRecordsTest, NewAndReusedDefinitionsWithLengthsAndRegisters) {
  Stream s;
  s.Literals(100);
  FilterRecordSpec first = NewDefinition(1, StampProgram(), 32);
  first.registerMask = 1;
  first.registers[0] = 0xAABBCCDD;
  s.Record(first);
  s.Literals(32, 2);
  s.Record(Use(1));  // by number, the last block length (32)
  s.Literals(32, 3);
  FilterRecordSpec third;  // no number: the last definition again, a length of its own
  third.hasLength = true;
  third.length = 16;
  s.Record(third);
  s.Literals(16, 4);
  s.RawRecord({0x07, 0x00, 0x00});  // length code 8 with 0: empty body, start 0, length 16
  s.Literals(20, 5);
  s.Literals(10, 6);
  Bytes want = s.expect;
  Stamp(want, 100, 0xAABBCCDD, 0, 100, 32);
  Stamp(want, 132, 0, 1, 132, 32);
  Stamp(want, 164, 0, 2, 164, 16);
  Stamp(want, 180, 0, 3, 180, 16);
  EXPECT_EQ(Decode(s.Finish(), want.size()), want);
}

TEST_F(FilterRecordsTest, GlobalDataAndStartPlus258) {
  Stream s;
  FilterRecordSpec g = NewDefinition(1, GlobalProgram(), 8);
  g.start258 = true;
  g.start = 2;  // block at 260
  g.hasGlobalData = true;
  g.globalData = {0x11, 0x22, 0x33, 0x44, 0x55};
  s.Record(g);
  s.Literals(300);
  Bytes want = s.expect;
  want[260] = 0x11;
  want[261] = 0x22;
  want[262] = 0x33;
  want[263] = 0x44;
  EXPECT_EQ(Decode(s.Finish(), want.size()), want);
}

TEST_F(FilterRecordsTest, TwoInvocationsOnOneBlockRunAsAChain) {
  Stream s;
  s.Literals(10);
  FilterRecordSpec d = NewDefinition(1, StandardProgramCode(kFilterDeltaDecode), 50);
  d.registerMask = 1;
  d.registers[0] = 1;
  s.Record(d);
  FilterRecordSpec again = Use(1);
  again.registerMask = 1;
  again.registers[0] = 1;
  s.Record(again);
  s.Literals(60, 2);
  Bytes want = s.expect;
  Delta(want, 10, 50);
  Delta(want, 10, 50);
  EXPECT_EQ(Decode(s.Finish(), want.size()), want);
}

TEST_F(FilterRecordsTest, ResetAndUnknownDefinitions) {
  // Definitions 0 (stamp) and 1 (delta), then a reset that makes delta definition 0: the
  // reset also drops the two invocations still waiting for the flush. A record naming
  // definition 1 now fails and ends the file after what came before.
  Stream s;
  s.Record(NewDefinition(1, StampProgram(), 16));
  s.Literals(16);
  FilterRecordSpec d = NewDefinition(2, StandardProgramCode(kFilterDeltaDecode), 16);
  d.registerMask = 1;
  d.registers[0] = 1;
  s.Record(d);
  s.Literals(16, 2);
  FilterRecordSpec reset = NewDefinition(0, StandardProgramCode(kFilterDeltaDecode), 16);
  reset.registerMask = 1;
  reset.registers[0] = 1;
  s.Record(reset);
  s.Literals(16, 3);
  s.Record(Use(2));
  s.Literals(16, 4);
  Bytes want(s.expect.begin(), s.expect.begin() + 48);
  Delta(want, 32, 16);
  EXPECT_EQ(Decode(s.Finish(), s.expect.size()), want);
  // Number 1 is the next new definition now, and the record sends no program for it.
  EXPECT_EQ(result_, (UnpackResult{UnpackStop::Damaged, DataFault::BadProgramSize}));

  // A first record that names a definition that does not exist.
  Stream t;
  t.Literals(20);
  t.Record(Use(3));
  t.Literals(20, 2);
  Bytes head(t.expect.begin(), t.expect.begin() + 20);
  EXPECT_EQ(Decode(t.Finish(), t.expect.size()), head);
  EXPECT_EQ(result_, (UnpackResult{UnpackStop::Damaged, DataFault::UndefinedFilter}));
}

TEST_F(FilterRecordsTest, ProgramSizeFailureDropsTheInvocation) {
  Stream s;
  s.Literals(20);
  FilterRecordSpec bad = NewDefinition(1, Bytes(), 10);  // program size 0
  s.Record(bad);
  s.Literals(20, 2);
  Bytes head(s.expect.begin(), s.expect.begin() + 20);
  EXPECT_EQ(Decode(s.Finish(), s.expect.size()), head);
  EXPECT_EQ(result_, (UnpackResult{UnpackStop::Damaged, DataFault::BadProgramSize}));
}

TEST_F(FilterRecordsTest, DefinitionsSurviveIntoTheNextSolidFile) {
  Stream s;
  s.Record(NewDefinition(1, StampProgram(), 16));
  s.Literals(16);
  Bytes want1 = s.expect;
  Stamp(want1, 0, 0, 0, 0, 16);
  EXPECT_EQ(Decode(s.Finish(), want1.size()), want1);

  TestBits b;  // the next file continues with the tables in force
  Bytes want2;
  for (int i = 0; i < 40; i++) {
    b.Literal(uint8_t(i));
    want2.push_back(uint8_t(i));
  }
  b.Main(257);
  for (uint8_t x : BuildFilterRecord(Use(1))) b.Put(x, 8);
  for (int i = 0; i < 16; i++) {
    b.Literal(uint8_t(100 + i));
    want2.push_back(uint8_t(100 + i));
  }
  b.EndOfFile(false);
  Stamp(want2, 40, 0, 1, 40, 16);
  EXPECT_EQ(Decode(b.Bytes(), want2.size(), true), want2);
}

TEST_F(FilterRecordsTest, ABlockAcrossTheWindowEnd) {
  Stream s;
  s.Literals(10);
  s.Run(0x400000 - 10 - 100);  // decodePos at the window size - 100
  FilterRecordSpec d = NewDefinition(1, StandardProgramCode(kFilterDeltaDecode), 300);
  d.registerMask = 1;
  d.registers[0] = 1;
  s.Record(d);
  s.Literals(400, 2);
  Bytes want = s.expect;
  Delta(want, 0x400000 - 100, 300);
  stream_.collect = true;
  Bytes got = Decode(s.Finish(), want.size());
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST_F(FilterRecordsTest, SkipOnceNearAFullWindow) {
  // 500 bytes short of a full window of unflushed data, a block starts 600 bytes ahead, so
  // in the next pass of the window, at a position whose old data is still unflushed. The
  // flush that the full window forces must pass over it once.
  Stream s;
  s.Literals(10);
  s.Run(0x400000 - 10 - 500);
  FilterRecordSpec d = NewDefinition(1, StandardProgramCode(kFilterDeltaDecode), 64);
  d.registerMask = 1;
  d.registers[0] = 1;
  d.start = 600;
  s.Record(d);
  s.Literals(800, 2);
  Bytes want = s.expect;
  Delta(want, 0x400000 - 500 + 600, 64);
  Bytes got = Decode(s.Finish(), want.size());
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST(FilterPpmFramingTest, RecordsFromAByteSourceParseAsInLzBlocks) {
  StubShell shell;
  FilterState* f = new FilterState();
  struct Source {
    Bytes bytes;
    size_t pos = 0;
    int32 operator()() { return pos < bytes.size() ? bytes[pos++] : -1; }
  };
  // Short body, body with the 8-bit length, body with the 16-bit length.
  FilterRecordSpec small = NewDefinition(1, StampProgram(), 77);
  FilterRecordSpec mid = small;
  mid.program = StandardProgramCode(kFilterAudioPredict);
  mid.codedNumber = 0;
  FilterRecordSpec large = Use(1, 5);
  large.hasGlobalData = true;
  large.globalData.assign(300, 9);
  large.registerMask = 0x41;
  large.registers[0] = 4;
  large.registers[6] = 1;
  for (const FilterRecordSpec& spec : {small, mid, large}) {
    Source src{BuildFilterRecord(spec)};
    uint32 length = 0;
    int32 flags = readFramedRecord(*f, [&] { return src(); }, &length);
    ASSERT_GE(flags, 0);
    EXPECT_EQ(src.pos, src.bytes.size());
    ASSERT_TRUE(f->addFilter(uint32(flags), length, 1000, 1000));
  }
  ASSERT_EQ(f->definitionCount, 1u);  // the second record reset the first definition
  ASSERT_EQ(f->slotCount, 2u);
  FilterInvocation* last = f->pending[1];
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->blockStart, 1005u);
  EXPECT_EQ(last->blockLength, 77u);  // the definition's last length
  EXPECT_EQ(last->useCount, 1u);
  EXPECT_EQ(last->initRegisters[0], 4u);
  EXPECT_EQ(last->initRegisters[6], 1u);
  EXPECT_EQ(last->initRegisters[3], 0x3C000u);
  EXPECT_EQ(last->globalSize, 364u);
  EXPECT_EQ(last->globalData[64 + 299], 9);
  EXPECT_FALSE(last->skipOnce);

  // A source that ends inside a record fails it.
  Source cut{BuildFilterRecord(large)};
  cut.bytes.resize(cut.bytes.size() - 1);
  uint32 length = 0;
  EXPECT_LT(readFramedRecord(*f, [&] { return cut(); }, &length), 0);
  delete f;
}

// What records make the decoder hold is bounded whatever the stream's length: each row
// sends records that grow one quantity (blocks far ahead, so every invocation stays
// pending). `fits` records decode; one more fails with FilterLimit and ends the file after
// the literals before the records.
TEST_F(FilterRecordsTest, RecordsPastALimitFail) {
  constexpr uint32_t kFar = 0x100000;
  const Bytes bigProgram(30000, 0x11);
  const Bytes bigGlobal(30000, 0x22);
  struct Row {
    const char* what;
    uint32_t fits;
    std::function<FilterRecordSpec(uint32_t)> record;
  };
  const Row rows[] = {
      {"pending invocations", kMaxPendingFilters,
       [](uint32_t i) {
         FilterRecordSpec r = i == 0 ? NewDefinition(1, StampProgram(), 16) : Use(1);
         r.start = kFar;
         return r;
       }},
      {"definitions", kMaxFilterDefinitions,
       [](uint32_t i) {
         FilterRecordSpec r = NewDefinition(i + 1, StampProgram(), 16);
         r.start = kFar;
         return r;
       }},
      {"byte code of the definitions", kMaxFilterCodeBytes / 30000,
       [&](uint32_t i) {
         FilterRecordSpec r = NewDefinition(i + 1, bigProgram, 16);
         r.start = kFar;
         return r;
       }},
      {"global data of pending invocations", kMaxPendingGlobalBytes / 30000,
       [&](uint32_t i) {
         FilterRecordSpec r = i == 0 ? NewDefinition(1, StampProgram(), 16) : Use(1);
         r.start = kFar;
         r.hasGlobalData = true;
         r.globalData = bigGlobal;
         return r;
       }},
  };
  for (const Row& row : rows) {
    for (uint32_t count : {row.fits, row.fits + 1}) {
      SCOPED_TRACE(testing::Message() << row.what << ": " << count << " records");
      Stream s;
      s.Literals(16);
      for (uint32_t i = 0; i < count; i++) s.Record(row.record(i));
      s.Literals(16, 2);
      Bytes out = Decode(s.Finish(), s.expect.size());
      if (count == row.fits) {
        EXPECT_EQ(out, s.expect);
        EXPECT_FALSE(result_.damaged());
      } else {
        EXPECT_EQ(out, Bytes(s.expect.begin(), s.expect.begin() + 16));
        EXPECT_EQ(result_, (UnpackResult{UnpackStop::Damaged, DataFault::FilterLimit}));
      }
    }
  }
}

}  // namespace
