// LZ decoder against streams from an independent encoder: tools/lz_reference.py writes
// random valid streams (random and delta-coded table sets, every distance slot, the
// low-distance repeat code, repeat and short distances, symbol 258, all end-of-block records,
// solid sequences, matches across the window end) together with the CRC-32 and length of
// the output its own reference decoder produces. The committed set lives in
// tests/fixtures/lz; `lz_reference.py fixtures tests/fixtures/lz` regenerates it. Set
// ZOP_LZ_CASES to a folder of more cases (`lz_reference.py random DIR FIRST COUNT`) to run
// those too.
//
// window_full.lzc: 4 MiB of unflushed data leaves exactly 260 bytes free in front of the
// flush position, then a 260-byte match follows; the whole window must still be written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fsys/crc32.h"
#include "tests/support/stub_shell.h"
#include "tests/unit/lz_memory_stream.h"
#include "unpack/unpacker.h"

namespace {

struct CaseFile {
  bool solid = false;
  uint32_t target = 0, expectedLength = 0, expectedCrc = 0;
  std::vector<uint8_t> stream;
};

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// Parses a case written by lz_reference.py: "ZLZ1", count, then per file
// u8 solid, u32 target, u32 expected length, u32 expected CRC-32, u32 size, stream.
bool ReadCase(const std::string& path, std::vector<CaseFile>* files) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 8 || memcmp(b.data(), "ZLZ1", 4) != 0) return false;
  uint32_t count = Le32(b, 4);
  size_t at = 8;
  for (uint32_t i = 0; i < count; i++) {
    if (at + 17 > b.size()) return false;
    CaseFile f;
    f.solid = b[at] != 0;
    f.target = Le32(b, at + 1);
    f.expectedLength = Le32(b, at + 5);
    f.expectedCrc = Le32(b, at + 9);
    uint32_t size = Le32(b, at + 13);
    at += 17;
    if (at + size > b.size()) return false;
    f.stream.assign(b.begin() + long(at), b.begin() + long(at + size));
    at += size;
    files->push_back(std::move(f));
  }
  return at == b.size();
}

std::vector<std::string> CasesIn(const std::string& dir) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".lzc") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

class LzReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override { CrcBuildTable(); }

  // Decodes every file of the case in order with one Unpacker, packed input delivered in
  // pieces of at most `chunk` bytes. Returns false (with a failure) at the first mismatch.
  bool RunCase(const std::string& path, size_t chunk) {
    std::vector<CaseFile> files;
    if (!ReadCase(path, &files)) {
      ADD_FAILURE() << "unreadable case " << path;
      return false;
    }
    LzMemoryStream stream;
    stream.chunk = chunk;
    Unpacker unpacker(&stream, &stream);
    unpacker.init();
    for (size_t i = 0; i < files.size(); i++) {
      const CaseFile& f = files[i];
      stream.SetInput(f.stream);
      stream.out.clear();
      unpacker.setTargetSize(f.target);
      unpacker.unpack(29, f.solid);
      uint32_t crc = ~CrcUpdate(0xFFFFFFFF, stream.out.data(), stream.out.size());
      if (stream.out.size() != f.expectedLength || crc != f.expectedCrc) {
        ADD_FAILURE() << path << " file " << i << " (chunk " << chunk << "): got "
                      << stream.out.size() << " bytes crc " << std::hex << crc << ", expected "
                      << std::dec << f.expectedLength << " bytes crc " << std::hex
                      << f.expectedCrc;
        return false;
      }
    }
    return true;
  }

  StubShell shell_;
};

TEST_F(LzReferenceTest, CommittedStreamsDecodeAsTheReference) {
  std::vector<std::string> cases = CasesIn(std::string(ZOP_SOURCE_DIR) + "/tests/fixtures/lz");
  ASSERT_FALSE(cases.empty());
  // Whole input at once, and in 16-byte pieces so that refills fall inside table sets and
  // between the steps of the symbol loop.
  for (const std::string& path : cases)
    for (size_t chunk : {size_t(1) << 30, size_t(16)}) RunCase(path, chunk);
}

TEST_F(LzReferenceTest, ExtraStreamsFromEnvironment) {
  const char* dir = getenv("ZOP_LZ_CASES");
  if (!dir || !*dir) GTEST_SKIP() << "ZOP_LZ_CASES not set";
  std::vector<std::string> cases = CasesIn(dir);
  ASSERT_FALSE(cases.empty());
  size_t failed = 0;
  for (const std::string& path : cases)
    if (!RunCase(path, path.size() % 2 ? size_t(1) << 30 : size_t(16))) failed++;
  std::printf("%zu cases, %zu failed\n", cases.size(), failed);
  EXPECT_EQ(0u, failed);
}

}  // namespace
