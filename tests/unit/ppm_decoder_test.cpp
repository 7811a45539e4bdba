// PPM blocks in the Unpacker: block headers (order mapping, release, continuing without a
// model, a new escape byte that lasts across solid files), the escape sequences written by
// hand, and damaged streams that must end cleanly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encode/filter_programs.h"
#include "encode/filter_record_writer.h"
#include "encode/ppm_encoder.h"
#include "encode/ppm_mixed_encoder.h"
#include "tests/support/stub_shell.h"
#include "tests/support/unpack_result_names.h"
#include "tests/unit/lz_memory_stream.h"
#include "tests/unit/ppm_test_data.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;

class PpmDecoder : public ::testing::Test {
 protected:
  PpmDecoder() : unpacker_(&stream_, &stream_) { unpacker_.init(); }
  // Decodes one packed file with the shared Unpacker.
  Bytes Decode(const Bytes& packed, size_t target, bool solid) {
    stream_.SetInput(packed);
    stream_.out.clear();
    unpacker_.setTargetSize(int64(target));
    result_ = unpacker_.unpack(29, solid);
    return stream_.out;
  }
  static Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

  StubShell shell_;
  LzMemoryStream stream_;
  Unpacker unpacker_;
  UnpackResult result_;  // of the last Decode
};

const UnpackResult kDone = {UnpackStop::Done, DataFault::None};

TEST_F(PpmDecoder, EscapeSequences) {
  PpmEncoder enc;
  Bytes packed;
  enc.BeginBlock(true, 6, 1, -1, packed);
  ASSERT_TRUE(enc.Encode(reinterpret_cast<const uint8_t*>("ab"), 2));
  ASSERT_TRUE(enc.EncodeMatch(2, 32));  // escape 4, 00 00 00 00: 32 bytes from distance 2
  ASSERT_TRUE(enc.EncodeRun(259));      // escape 5, 255: 259 bytes at distance 1
  ASSERT_TRUE(enc.EncodeRaw(2) && enc.EncodeRaw(1));  // the escape byte itself
  ASSERT_TRUE(enc.EncodeRaw(2) && enc.EncodeRaw(7));  // any other code: the same
  ASSERT_TRUE(enc.EncodeRaw('z'));
  ASSERT_TRUE(enc.EndFile());
  Bytes expected = Str("ab");
  for (int i = 0; i < 16; i++) expected.insert(expected.end(), {'a', 'b'});
  expected.insert(expected.end(), 259, 'b');
  expected.insert(expected.end(), {2, 2, 'z'});
  EXPECT_EQ(Decode(packed, expected.size(), false), expected);
}

// Escape + 3 carries a filter record, its bytes coded as symbols: a delta filter (one
// channel) on the 50 bytes after the record.
TEST_F(PpmDecoder, FilterRecordInsidePpmData) {
  FilterRecordSpec delta;
  delta.hasNumber = true;
  delta.codedNumber = 1;
  delta.hasLength = true;
  delta.length = 50;
  delta.hasProgram = true;
  delta.program = StandardProgramCode(kFilterDeltaDecode);
  delta.registerMask = 1;
  delta.registers[0] = 1;
  Bytes record = BuildFilterRecord(delta);
  Bytes head = ppmdata::Text(10, 1), body = ppmdata::Text(80, 2);

  PpmEncoder enc;
  Bytes packed;
  enc.BeginBlock(true, 6, 1, -1, packed);
  ASSERT_TRUE(enc.Encode(head.data(), head.size()));
  ASSERT_TRUE(enc.EncodeRaw(2) && enc.EncodeRaw(3));
  for (uint8_t b : record) ASSERT_TRUE(enc.EncodeRaw(b));
  ASSERT_TRUE(enc.Encode(body.data(), body.size()));
  ASSERT_TRUE(enc.EndFile());

  Bytes expected = head;
  expected.insert(expected.end(), body.begin(), body.end());
  uint8_t prev = 0;
  for (size_t i = 10; i < 60; i++) expected[i] = prev = uint8_t(prev - expected[i]);
  EXPECT_EQ(Decode(packed, expected.size(), false), expected);
}

// Header bit 6 sets the escape byte; it stays for the next files of a solid stream and
// goes back to 2 with a file that is not solid.
TEST_F(PpmDecoder, NewEscapeByteLastsAcrossSolidFiles) {
  PpmEncoder enc;
  Bytes first, second, third;
  enc.BeginBlock(true, 4, 1, 7, first);
  EXPECT_EQ(first[0], 0x80 | 0x40 | 0x20 | 3);
  ASSERT_TRUE(enc.Encode(reinterpret_cast<const uint8_t*>("x\x02y\x07"), 4));
  ASSERT_TRUE(enc.EndFile());
  EXPECT_EQ(Decode(first, 4, false), Str("x\x02y\x07"));

  enc.BeginBlock(false, 4, 1, -1, second);
  EXPECT_EQ(second[0] & 0xE0, 0x80);
  ASSERT_TRUE(enc.EncodeRaw(7) && enc.EncodeRaw(1) && enc.EncodeRaw(2));
  ASSERT_TRUE(enc.EndFile());
  EXPECT_EQ(Decode(second, 2, true), Str("\x07\x02"));

  enc.ResetStream();
  enc.BeginBlock(true, 4, 1, -1, third);
  ASSERT_TRUE(enc.EncodeRaw(7) && enc.EncodeRaw(2) && enc.EncodeRaw(1));
  ASSERT_TRUE(enc.EndFile());
  EXPECT_EQ(Decode(third, 2, false), Str("\x07\x02"));
}

// Orders above 16 count in threes: 0xBF is order 64, 0xB0 order 19.
TEST_F(PpmDecoder, HighOrderHeaders) {
  Bytes text = ppmdata::Text(30000, 3);
  for (uint32_t order : {64u, 19u, 20u}) {
    SCOPED_TRACE(order);
    PpmEncoder enc;
    Bytes packed;
    enc.BeginBlock(true, order, 2, -1, packed);
    EXPECT_EQ(packed[0], order == 64 ? 0xBF : 0xB0);
    EXPECT_EQ(packed[1], 1);
    ASSERT_TRUE(enc.Encode(text.data(), text.size()));
    ASSERT_TRUE(enc.EndFile());
    EXPECT_TRUE(Decode(packed, text.size(), false) == text);
  }
}

// Two text files of one solid PPM stream: the second's first header continues the model
// (bit 7 set, bit 5 clear).
void TwoSolidFiles(Bytes& a, Bytes& b, Bytes& pa, Bytes& pb) {
  a = ppmdata::Text(20000, 1);
  b = ppmdata::Text(20000, 2);
  MixedEncoder enc(3, Coding::Ppm, PpmSettings{5, 1});
  ASSERT_TRUE(enc.EncodeFile(a.data(), a.size(), false, pa));
  ASSERT_TRUE(enc.EncodeFile(b.data(), b.size(), true, pb));
  ASSERT_EQ(pb[0] & 0xA0, 0x80);
}

// Order 1 (0xA0) releases the model: that block fails, and so does a later block that would
// continue the model. The same continuing block decodes when the model is kept.
TEST_F(PpmDecoder, OrderOneReleasesTheModel) {
  Bytes a, b, pa, pb;
  ASSERT_NO_FATAL_FAILURE(TwoSolidFiles(a, b, pa, pb));

  EXPECT_TRUE(Decode(pa, a.size(), false) == a);
  EXPECT_TRUE(Decode(pb, b.size(), true) == b);

  EXPECT_TRUE(Decode(pa, a.size(), false) == a);
  Bytes release = {0xA0, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_TRUE(Decode(release, 100, true).empty());
  EXPECT_EQ(result_, (UnpackResult{UnpackStop::Damaged, DataFault::PpmModelReleased}));
  EXPECT_TRUE(Decode(pb, b.size(), true).empty());
  EXPECT_EQ(result_, (UnpackResult{UnpackStop::Damaged, DataFault::PpmWithoutModel}));
}

// A model belongs to its stream: a non-solid file cannot continue the one of the file
// before it (which the same decoder still holds), whatever memory that model left.
TEST_F(PpmDecoder, NonSolidFileCannotContinueTheLastModel) {
  Bytes a, b, pa, pb;
  ASSERT_NO_FATAL_FAILURE(TwoSolidFiles(a, b, pa, pb));
  EXPECT_TRUE(Decode(pa, a.size(), false) == a);
  EXPECT_TRUE(Decode(pb, b.size(), false).empty());
  EXPECT_EQ(result_, (UnpackResult{UnpackStop::Damaged, DataFault::PpmWithoutModel}));
  // The decoder's next model starts as usual.
  EXPECT_TRUE(Decode(pa, a.size(), false) == a);
  EXPECT_TRUE(Decode(pb, b.size(), true) == b);
}

TEST_F(PpmDecoder, ContinuingHeaderWithoutModelFails) {
  Bytes packed = {0x85, 0x00, 0x00, 0x00, 0x00, 0x41, 0x42, 0x43, 0x44};
  EXPECT_TRUE(Decode(packed, 100, false).empty());
  EXPECT_EQ(result_, (UnpackResult{UnpackStop::Damaged, DataFault::PpmWithoutModel}));
}

// Damaged streams end with some output at most the target size, never a crash or a hang:
// random bytes after a header, flipped bytes and cut streams.
TEST_F(PpmDecoder, DamagedStreamsEndCleanly) {
  Bytes text = ppmdata::Text(40000, 6);
  MixedEncoder enc(3, Coding::Ppm, PpmSettings{8, 1});
  Bytes good;
  ASSERT_TRUE(enc.EncodeFile(text.data(), text.size(), false, good));
  std::mt19937 rng(77);
  for (int round = 0; round < 40; round++) {
    Bytes bad = good;
    switch (round % 3) {
      case 0:
        for (size_t i = 2; i < bad.size(); i++) bad[i] = uint8_t(rng());
        break;
      case 1:
        for (int k = 0; k < 4; k++) bad[2 + rng() % (bad.size() - 2)] ^= uint8_t(1 + rng() % 255);
        break;
      default:
        bad.resize(2 + rng() % (bad.size() - 2));
    }
    Bytes out = Decode(bad, text.size(), false);
    EXPECT_LE(out.size(), text.size());
    // Noise and flipped bytes lead the model astray; a cut stream only runs out.
    EXPECT_EQ(result_.stop, round % 3 == 2 ? UnpackStop::InputEnded : UnpackStop::Damaged)
        << round;
  }
  EXPECT_TRUE(Decode(good, text.size(), false) == text);
  EXPECT_EQ(result_, kDone);
}

}  // namespace
