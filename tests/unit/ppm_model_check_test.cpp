// The PPM model checked against streams that no code of ours wrote: the 7zz tool writes
// PPM streams of the same model and heap in .7z files, with a range coder of its own. Our
// model, driven by that container's range decoder, must reproduce the input bit-exact,
// including the moments at which a small heap runs out and the model restarts.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/ppm_test_data.h"
#include "codec/ppm_model.h"

namespace {

// The container's range decoder: a 5-byte start (the first must be 0), counts scaled in
// place, binary probabilities on 14 bits, renormalised after every symbol.
struct ContainerRangeDecoder {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  uint32_t range = 0xFFFFFFFF;
  uint32_t code = 0;
  bool overrun = false;

  uint32_t next() {
    if (p == end) {
      overrun = true;
      return 0;
    }
    return *p++;
  }
  bool init(const uint8_t* data, size_t size) {
    p = data;
    end = data + size;
    range = 0xFFFFFFFF;
    code = 0;
    if (next() != 0) return false;
    for (int i = 0; i < 4; i++) code = (code << 8) | next();
    return code < range;
  }
  uint32_t getCount(uint32_t total) {
    range /= total;
    return code / range;
  }
  void consume(uint32_t low, uint32_t high) {
    code -= low * range;
    range *= high - low;
    normalize();
  }
  bool decodeBit(uint32_t prob) {
    uint32_t bound = (range >> 14) * prob;
    bool hit = code < bound;
    if (hit) {
      range = bound;
    } else {
      code -= bound;
      range -= bound;
    }
    normalize();
    return hit;
  }
  void normalize() {
    while (range < (1u << 24)) {
      code = (code << 8) | next();
      range <<= 8;
    }
  }
};

uint64_t Le64(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}

bool HaveTool() { return RunProgram("/bin/sh", {"-c", "command -v 7zz"}).exitCode == 0; }

// Packs data with 7zz at the order and memory, then decodes its stream with our model.
// Returns the number of model restarts, or -1 after a reported failure.
int CheckAgainstTool(const std::vector<uint8_t>& data, uint32_t order, uint32_t megabytes) {
  TempDir dir;
  std::string input = dir / "in.txt";
  std::string archive = dir / "out.7z";
  EXPECT_TRUE(WriteFileBytes(input, std::string(data.begin(), data.end())));
  std::string method = "-m0=PPMd:o=" + std::to_string(order) + ":mem=" + std::to_string(megabytes) + "m";
  ZopRun run = RunProgram("/bin/sh", {"-c", "exec 7zz \"$@\"", "7zz", "a", "-bd", "-mhc=off",
                                               method, archive, input});
  if (run.exitCode != 0) {
    ADD_FAILURE() << "7zz failed: " << run.out << run.err;
    return -1;
  }
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(archive, bytes));
  // One packed stream from byte 32; its length is the 64-bit number at byte 12.
  uint64_t packed = Le64(bytes, 12);
  if (bytes.size() < 32 || packed > bytes.size() - 32) {
    ADD_FAILURE() << "unexpected container layout";
    return -1;
  }
  ContainerRangeDecoder coder;
  if (!coder.init(reinterpret_cast<const uint8_t*>(bytes.data()) + 32, size_t(packed))) {
    ADD_FAILURE() << "bad stream start";
    return -1;
  }
  PpmModel* model = new PpmModel();
  model->start(order, megabytes);
  size_t i = 0;
  for (; i < data.size(); i++) {
    int c = model->decodeSymbol(coder);
    if (c != data[i]) {
      ADD_FAILURE() << "order " << order << ", " << megabytes << " MB: byte " << i << " decodes as "
                    << c << ", expected " << int(data[i]) << " (after " << model->restarts()
                    << " restarts)";
      break;
    }
  }
  int restarts = int(model->restarts());
  delete model;
  EXPECT_FALSE(coder.overrun) << "decoding read past the stream";
  return i == data.size() ? restarts : -1;
}

class PpmModelCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool()) GTEST_SKIP() << "7zz not installed (scripts/setup.sh installs it)";
  }
};

// A 1 MB heap on a few MB of text restarts several times: the heap's point of exhaustion
// must match to the unit, at every order class.
TEST_F(PpmModelCheck, SmallHeapRestartsAtTheSamePoints) {
  std::vector<uint8_t> text = ppmdata::Text(1500000, 7);
  std::vector<uint8_t> sources = ppmdata::Sources(ZOP_SOURCE_DIR, 600000);
  text.insert(text.end(), sources.begin(), sources.end());
  // (7zz writes orders up to 32; orders above 16 are all of one kind here.)
  for (uint32_t order : {2u, 6u, 16u, 32u}) {
    int restarts = CheckAgainstTool(text, order, 1);
    EXPECT_GE(restarts, order == 2 ? 0 : 3) << "order " << order;
  }
}

// Larger heaps (no restart; free-list reuse and merging dominate) and data other than text.
TEST_F(PpmModelCheck, LargerHeapsAndOtherData) {
  std::vector<uint8_t> mixed = ppmdata::Binary(300000, 3);
  std::vector<uint8_t> noise(100000);
  std::mt19937 rng(5);
  for (auto& b : noise) b = uint8_t(rng());
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  std::vector<uint8_t> text = ppmdata::Text(400000, 11);
  mixed.insert(mixed.end(), text.begin(), text.end());
  struct Case {
    uint32_t order, megabytes;
  } cases[] = {{4, 2}, {8, 16}, {32, 3}, {3, 1}};
  for (const Case& c : cases) EXPECT_GE(CheckAgainstTool(mixed, c.order, c.megabytes), 0);
}

// One order-1 context followed by every byte value, in changing order: that context grows to
// 256 states (coded with all symbols present, rescaled with 256 states), next to data whose
// escapes reach the root's 256 states.
TEST_F(PpmModelCheck, ContextWithAllByteValues) {
  std::vector<uint8_t> data;
  std::mt19937 rng(9);
  std::vector<uint8_t> values(256);
  for (int i = 0; i < 256; i++) values[size_t(i)] = uint8_t(i);
  for (int round = 0; round < 60; round++) {
    std::shuffle(values.begin(), values.end(), rng);
    for (uint8_t v : values) {
      data.push_back('@');
      data.push_back(v);
      if (rng() % 4 == 0) data.push_back('@');  // a repeated marker: '@' follows '@' too
    }
  }
  for (uint32_t order : {2u, 5u}) EXPECT_GE(CheckAgainstTool(data, order, 1), 0) << "order " << order;
}

}  // namespace
