// Why the decoder stops: one small stream for each way a file ends and for each fault the
// decoder can tell. LZ streams and filter records are written by hand; the PPM rows are
// bytes whose model fails in the named way (found by trying random bytes after a header).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "encode/filter_record_writer.h"
#include "encode/lz_bit_writer.h"
#include "tests/support/stub_shell.h"
#include "tests/support/unpack_result_names.h"
#include "tests/unit/filter_test_asm.h"
#include "tests/unit/lz_memory_stream.h"
#include "tests/unit/lz_test_bits.h"
#include "unpack/filter_records.h"
#include "unpack/unpacker.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An LZ stream: the uniform table set, then what `body` writes.
Bytes Lz(const std::function<void(TestBits&)>& body) {
  TestBits b;
  b.UniformTables();
  body(b);
  return b.Bytes();
}

// A table set with the 404 lengths given, followed by `pad` zero bytes.
Bytes TableSet(const std::function<uint32_t(int)>& length, uint32_t preCodeLength = 5,
               int pad = 0) {
  TestBits b;
  b.Tables(length, preCodeLength);
  for (int i = 0; i < pad; i++) b.Put(0, 8);
  return b.Bytes();
}

uint32_t Uniform(int i) { return TestBits::UniformLength(i); }

// A filter record after main symbol 257, its bytes as the framing delivers them.
void Record(TestBits& b, const Bytes& record) {
  b.Main(257);
  for (uint8_t x : record) b.Put(x, 8);
}
FilterRecordSpec NewDefinition(const Bytes& program, uint32_t length) {
  FilterRecordSpec s;
  s.hasNumber = true;
  s.codedNumber = 1;
  s.hasLength = true;
  s.length = length;
  s.hasProgram = true;
  s.program = program;
  return s;
}
Bytes ReturnProgram() {
  FilterAsm a;
  a.Op(kOpRet);
  return a.Code();
}
// A new definition with a sound program whose record then gives 64 KiB of global data:
// the size alone is written, the record fails on it.
Bytes HugeGlobalDataRecord() {
  Bytes body;
  LzBitWriter w(body);
  PutFilterNumber(w, 1);  // definition 0, new
  PutFilterNumber(w, 0);  // block start
  Bytes program = ReturnProgram();
  PutFilterNumber(w, uint32_t(program.size()));
  for (uint8_t x : program) w.Put(x, 8);
  PutFilterNumber(w, 0x10000);
  w.AlignToByte();
  Bytes record = {uint8_t(0x80 | 0x08 | 6), uint8_t(body.size() - 7)};
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

struct Case {
  std::string name;
  std::vector<Bytes> files;  // one solid stream; the result is the last file's
  UnpackResult expected;
  int version = 29;
  int64 target = 1000;
};

std::vector<Case> Cases() {
  const UnpackStop kDamaged = UnpackStop::Damaged;
  std::vector<Case> c;
  // How a sound file ends.
  c.push_back({"end record", {Lz([](TestBits& b) {
                 b.Literal('a');
                 b.EndOfFile(false);
               })},
               {UnpackStop::Done, DataFault::None}});
  c.push_back({"no end record", {Lz([](TestBits& b) { b.Literal('a'); })},
               {UnpackStop::InputEnded, DataFault::None}});
  c.push_back({"PPM data cut after its header", {{0xA5, 0x00}},
               {UnpackStop::InputEnded, DataFault::None}});
  // 4 MiB of output for an expected 1000 bytes: the flush of the full window stops it.
  c.push_back({"output beyond the expected size", {Lz([](TestBits& b) {
                 b.Literal('a');
                 for (int i = 0; i < 16300; i++) b.Match(27, 31, 1);  // 258 bytes each
                 b.EndOfFile(false);
               })},
               {UnpackStop::TargetReached, DataFault::None}});
  c.push_back({"other unpack version", {Lz([](TestBits& b) { b.EndOfFile(false); })},
               {UnpackStop::NotDecoded, DataFault::None}, 20});

  // Table sets.
  c.push_back({"main codes over-fill", {TableSet([](int i) { return i < 299 ? 1u : Uniform(i); })},
               {kDamaged, DataFault::BadTable}});
  c.push_back({"no main code", {TableSet([](int i) { return i < 299 ? 0u : Uniform(i); })},
               {kDamaged, DataFault::BadTable}});
  c.push_back({"pre-code over-fills", {TableSet([](int) { return 0u; }, 1, 100)},
               {kDamaged, DataFault::BadTable}});

  // Matches from before the first byte.
  c.push_back({"new match", {Lz([](TestBits& b) {
                 b.Literal('a');
                 b.Match(0, 0, 2);
               })},
               {kDamaged, DataFault::DistanceBeyondData}});
  c.push_back({"repeat distance still 0", {Lz([](TestBits& b) {
                 b.Literal('a');
                 b.Main(259);
                 b.Put(0, 5);
               })},
               {kDamaged, DataFault::DistanceBeyondData}});
  c.push_back({"short distance at the start", {Lz([](TestBits& b) {
                 b.Main(263);
                 b.Put(0, 2);
               })},
               {kDamaged, DataFault::DistanceBeyondData}});
  c.push_back({"PPM match", {{0xA2, 0x00, 0x10, 0xBA, 0x50, 0x1C, 0x79, 0x55, 0xC5, 0x80, 0x43,
                              0x52, 0x2C}},
               {kDamaged, DataFault::DistanceBeyondData}});

  // Filter records, and programs that fail while decoding goes on.
  c.push_back({"record names no definition", {Lz([](TestBits& b) {
                 b.Literal('a');
                 FilterRecordSpec use;
                 use.hasNumber = true;
                 use.codedNumber = 3;
                 Record(b, BuildFilterRecord(use));
               })},
               {kDamaged, DataFault::UndefinedFilter}});
  c.push_back({"program of 0 bytes", {Lz([](TestBits& b) {
                 Record(b, BuildFilterRecord(NewDefinition(Bytes(), 8)));
               })},
               {kDamaged, DataFault::BadProgramSize}});
  c.push_back({"global data of 64 KiB",
               {Lz([](TestBits& b) { Record(b, HugeGlobalDataRecord()); })},
               {kDamaged, DataFault::BadGlobalDataSize}});
  // Blocks far ahead keep every invocation pending (filter_records_test has each limit).
  c.push_back({"more pending filters than the limit", {Lz([](TestBits& b) {
                 FilterRecordSpec use = NewDefinition(ReturnProgram(), 8);
                 use.start = 0x100000;
                 Record(b, BuildFilterRecord(use));
                 use.hasLength = use.hasProgram = false;
                 for (uint32_t i = 0; i < kMaxPendingFilters; i++) Record(b, BuildFilterRecord(use));
               })},
               {kDamaged, DataFault::FilterLimit}});
  c.push_back({"program fails its check byte", {Lz([](TestBits& b) {
                 Bytes program = ReturnProgram();
                 program[0] ^= 0x55;
                 Record(b, BuildFilterRecord(NewDefinition(program, 8)));
                 for (int i = 0; i < 8; i++) b.Literal('x');
                 b.EndOfFile(false);
               })},
               {UnpackStop::Done, DataFault::FilterCheckFailed}});
  c.push_back({"program runs away", {Lz([](TestBits& b) {
                 FilterAsm endless;
                 endless.Op(kOpJmp, false, T(0));
                 Record(b, BuildFilterRecord(NewDefinition(endless.Code(), 8)));
                 for (int i = 0; i < 8; i++) b.Literal('x');
                 b.EndOfFile(false);
               })},
               {UnpackStop::Done, DataFault::FilterRanAway}});

  // PPM block headers and the model.
  c.push_back({"PPM block without a model", {{0x85, 0x00, 0x00, 0x00, 0x00, 0x41, 0x42}},
               {kDamaged, DataFault::PpmWithoutModel}});
  c.push_back({"PPM order 1", {{0xA0, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}},
               {kDamaged, DataFault::PpmModelReleased}});
  // The first file fails inside a symbol; the next one continues the model from there.
  c.push_back({"PPM model left broken",
               {{0xA2, 0x00, 0x24, 0x03, 0x20, 0x50, 0x35},
                {0x80, 0x55, 0x10, 0x99, 0x91, 0x4C, 0x00}},
               {kDamaged, DataFault::PpmModelBroken}});
  c.push_back({"PPM code beyond the total", {{0xA4, 0x00, 0xC3, 0x3C, 0xC2, 0xFE}},
               {kDamaged, DataFault::PpmCodeOutOfRange}});
  c.push_back({"PPM escape past the shortest context", {{0xA2, 0x00, 0x68, 0x96, 0xFF, 0x92, 0x61}},
               {kDamaged, DataFault::PpmNoShorterContext}});
  return c;
}

TEST(UnpackFaults, EachStreamStopsForItsReason) {
  StubShell shell;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    LzMemoryStream stream;
    stream.collect = false;
    Unpacker unpacker(&stream, &stream);
    unpacker.init();
    UnpackResult result;
    for (size_t i = 0; i < c.files.size(); i++) {
      stream.SetInput(c.files[i]);
      unpacker.setTargetSize(c.target);
      result = unpacker.unpack(c.version, i > 0);
    }
    EXPECT_EQ(result, c.expected);
  }
}

// Every fault has a row above (the ones that stop decoding as Damaged).
TEST(UnpackFaults, EveryFaultHasARow) {
  std::vector<bool> seen(size_t(DataFault::Count), false);
  for (const Case& c : Cases()) seen[size_t(c.expected.fault)] = true;
  for (size_t f = 1; f < seen.size(); f++) EXPECT_TRUE(seen[f]) << FaultName(DataFault(f));
}

// A fault that shows only in what the reader took from past the end of the input is the
// end of the input. Here the all-zero code is a match at distance 1 (main symbol 271 has
// the only 1-bit code, distance slot 0 the first 6-bit one): the zeros after a cut table
// set read as that match at the first byte, and so do real zero bytes after the set.
TEST(UnpackFaults, FaultsPastTheInputAreItsEnd) {
  StubShell shell;
  LzMemoryStream stream;
  stream.collect = false;
  Unpacker unpacker(&stream, &stream);
  unpacker.init();
  auto lengths = [](int i) { return i == 271 ? 1u : i < 256 ? 9u : i < 299 ? 0u : Uniform(i); };
  const Bytes cut = TableSet(lengths), zeros = TableSet(lengths, 5, 8);
  unpacker.setTargetSize(100);
  stream.SetInput(cut);
  EXPECT_EQ(unpacker.unpack(29, false), (UnpackResult{UnpackStop::InputEnded, DataFault::None}));
  stream.SetInput(zeros);
  EXPECT_EQ(unpacker.unpack(29, false),
            (UnpackResult{UnpackStop::Damaged, DataFault::DistanceBeyondData}));
}

// A sink whose output failed (a write the user cancelled) stops the decoder at the flush
// that met the failure: at the end of a short file, and at the first full window of a long
// one, without decoding the rest for nothing.
class FailingSink : public LzMemoryStream {
 public:
  bool OutputFailed() const override { return outSize > 0; }
};

TEST(UnpackFaults, FailedOutputStopsAtTheFlush) {
  StubShell shell;
  struct Row {
    const char* name;
    int matches;     // 258-byte matches after one literal
    size_t handed;   // bytes the sink was given
  } rows[] = {
      {"short file, its one flush", 10, 1 + 10 * 258},
      {"8 MB file, the first window", 32600, 0},  // 0: at most one window
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FailingSink sink;
    sink.collect = false;
    Unpacker unpacker(&sink, &sink);
    unpacker.init();
    const int matches = r.matches;
    Bytes packed = Lz([matches](TestBits& b) {
      b.Literal('a');
      for (int i = 0; i < matches; i++) b.Match(27, 31, 1);
      b.EndOfFile(false);
    });
    sink.SetInput(packed);
    unpacker.setTargetSize(int64(1 + 258 * int64(matches)));
    EXPECT_EQ(unpacker.unpack(29, false), (UnpackResult{UnpackStop::OutputFailed, DataFault::None}));
    if (r.handed != 0)
      EXPECT_EQ(sink.outSize, r.handed);
    else
      EXPECT_LE(sink.outSize, size_t(4) << 20);
  }
}

}  // namespace
