// PPM encoder -> Unpacker round trips in memory: data kinds at every order class and
// several memory sizes, a small model that restarts, solid files that continue the model,
// files that switch between LZ and PPM, and the escape byte.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encode/ppm_mixed_encoder.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/unit/lz_memory_stream.h"
#include "tests/unit/ppm_test_data.h"
#include "unpack/unpacker.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct FilePlan {
  Bytes data;
  std::vector<CodedPart> parts;  // empty: the encoder's own choice
};

class PpmRoundTrip : public ::testing::Test {
 protected:
  // Encodes the files as one stream (solid after the first when solid is set), decodes them
  // with one Unpacker in the same order, and returns the packed sizes.
  std::vector<size_t> RoundTrip(MixedEncoder& encoder, const std::vector<FilePlan>& files,
                                bool solid, size_t chunk = size_t(1) << 30) {
    LzMemoryStream stream;
    stream.chunk = chunk;
    Unpacker unpacker(&stream, &stream);
    unpacker.init();
    std::vector<size_t> sizes;
    for (size_t i = 0; i < files.size(); i++) {
      const FilePlan& f = files[i];
      Bytes packed;
      bool s = solid && i > 0;
      bool ok = f.parts.empty() ? encoder.EncodeFile(f.data.data(), f.data.size(), s, packed)
                                : encoder.EncodeParts(f.data.data(), f.data.size(), s, f.parts, packed);
      EXPECT_TRUE(ok);
      sizes.push_back(packed.size());
      streams.push_back(packed);
      stream.SetInput(packed);
      stream.out.clear();
      unpacker.setTargetSize(int64(f.data.size()));
      unpacker.unpack(29, s);
      EXPECT_EQ(stream.out.size(), f.data.size()) << "file " << i;
      EXPECT_TRUE(stream.out == f.data) << "file " << i << " differs";
    }
    return sizes;
  }
  size_t RoundTripOne(const Bytes& data, uint32_t order, uint32_t megabytes) {
    PpmSettings settings{order, megabytes};
    MixedEncoder encoder(3, Coding::Ppm, settings);
    return RoundTrip(encoder, {FilePlan{data, {}}}, false)[0];
  }
  std::vector<Bytes> streams;  // the packed files of the round trips, in order
  StubShell shell_;
};

TEST_F(PpmRoundTrip, DataKindsAtEveryOrder) {
  const std::vector<std::pair<const char*, Bytes>> sets = {
      {"text", ppmdata::Text(80000, 1)},
      {"sources", ppmdata::Sources(ZOP_SOURCE_DIR, 80000)},
      {"binary", ppmdata::Binary(80000, 2)},
      {"random", testdata::NoiseBytes(40000, 3)},
      {"one byte", Bytes{'x'}},
      {"escape bytes", Bytes(5000, 2)},
  };
  const uint32_t memory[] = {1, 4, 16};
  int m = 0;
  for (uint32_t order : {2u, 4u, 8u, 16u, 32u, 64u}) {
    for (const auto& set : sets) {
      SCOPED_TRACE(std::string(set.first) + " order " + std::to_string(order));
      size_t packed = RoundTripOne(set.second, order, memory[m++ % 3]);
      // Text shrinks to well under a third; random data grows only a little.
      if (std::string(set.first) == "text") {
        EXPECT_LT(packed, set.second.size() / 3);
      } else if (std::string(set.first) == "random") {
        EXPECT_LT(packed, set.second.size() * 104 / 100);
      }
    }
  }
}

// A 1 MB model fills up several times on 2 MB of text; every restart must happen at the
// same byte in encoder and decoder. Input arrives in small pieces (refills mid-symbol).
TEST_F(PpmRoundTrip, SmallModelRestartsOnLargeInput) {
  Bytes text = ppmdata::Text(1400000, 9);
  Bytes src = ppmdata::Sources(ZOP_SOURCE_DIR, 600000);
  text.insert(text.end(), src.begin(), src.end());
  PpmSettings settings{8, 1};
  MixedEncoder encoder(3, Coding::Ppm, settings);
  RoundTrip(encoder, {FilePlan{text, {}}}, false, 1000);
}

// Solid files continue the model with a header without reset (bit 5 clear): a second copy
// of similar text costs far less than on its own.
TEST_F(PpmRoundTrip, SolidFilesContinueTheModel) {
  Bytes a = ppmdata::Text(60000, 4);
  Bytes b = a;
  b[100] = '#';
  PpmSettings settings{16, 8};
  MixedEncoder solidEncoder(3, Coding::Ppm, settings);
  std::vector<size_t> solid = RoundTrip(solidEncoder, {{a, {}}, {b, {}}, {a, {}}}, true);
  EXPECT_EQ(streams[0][0] & 0xA0, 0xA0);
  EXPECT_EQ(streams[1][0] & 0xA0, 0x80);
  EXPECT_EQ(streams[2][0] & 0xA0, 0x80);
  MixedEncoder plainEncoder(3, Coding::Ppm, settings);
  std::vector<size_t> plain = RoundTrip(plainEncoder, {{a, {}}, {b, {}}}, false);
  EXPECT_EQ(streams[4][0] & 0xA0, 0xA0) << "a file that is not solid starts a new model";
  EXPECT_LT(solid[1], plain[1] / 2);
}

// Files that switch between the codings inside and across files, solid and not.
TEST_F(PpmRoundTrip, SwitchesBetweenLzAndPpm) {
  Bytes text = ppmdata::Text(90000, 5);
  Bytes bin = ppmdata::Binary(90000, 6);
  Bytes mixed = text;
  mixed.insert(mixed.end(), bin.begin(), bin.end());
  mixed.insert(mixed.end(), text.begin(), text.begin() + 50000);  // LZ can match far back
  const std::vector<CodedPart> lzPpmLz = {{90000, false}, {90000, true}, {50000, false}};
  const std::vector<CodedPart> ppmLzPpm = {{90000, true}, {90000, false}, {50000, true}};
  const std::vector<CodedPart> ppmPpm = {{100000, true}, {130000, true}};
  const std::vector<CodedPart> lzOnly = {{230000, false}};
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    MixedEncoder encoder(3, Coding::Auto, PpmSettings{6, 4});
    RoundTrip(encoder,
              {{mixed, lzPpmLz}, {mixed, ppmLzPpm}, {mixed, lzOnly}, {mixed, ppmPpm},
               {mixed, lzPpmLz}, {text, {}}, {bin, {}}, {mixed, {}}},
              solid);
  }
}

// The automatic choice takes PPM for text and LZ for the rest (a PPM block header has bit
// 7 set, LZ tables start with a clear bit), and the result is smaller than LZ alone on text.
TEST_F(PpmRoundTrip, AutomaticChoice) {
  Bytes text = ppmdata::Sources(ZOP_SOURCE_DIR, 200000);
  std::string code;
  ASSERT_TRUE(ReadFileBytes("/proc/self/exe", code));  // machine code
  // Machine code twice over: LZ codes the copy in a few long matches, which PPM cannot come
  // near on any build (on the code alone PPM wins on some 32-bit builds).
  Bytes bin(code.begin() + 65536, code.begin() + std::min<size_t>(code.size(), 165536));
  bin.insert(bin.end(), bin.begin(), bin.end());
  MixedEncoder lz(3, Coding::Lz, PpmSettings());
  MixedEncoder automatic(3, Coding::Auto, PpmSettings());
  size_t lzSize = RoundTrip(lz, {{text, {}}}, false)[0];
  size_t autoSize = RoundTrip(automatic, {{text, {}}, {bin, {}}}, false)[0];
  EXPECT_LT(autoSize, lzSize * 9 / 10);
  EXPECT_EQ(streams[1][0] & 0x80, 0x80);
  EXPECT_EQ(streams[2][0] & 0x80, 0);
}

}  // namespace
