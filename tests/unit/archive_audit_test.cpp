// The reader against header layouts written out by hand: field offsets of the end block,
// where every kind of block ends (BLOCK_ADDED_SIZE only for generic types), sub-block data
// with a salt, 64-bit sizes, and every extended-time nibble for every one of the four times.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "core/error_state.h"
#include "extract/options.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/archive_test_bytes.h"

using namespace testbytes;

namespace {

class ReaderAudit : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  bool Open(const std::string& bytes) {
    std::string path = dir_ / "audit.zop";
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    reader_.reset(new ArchiveReader(options_.Password));
    EXPECT_TRUE(reader_->Open(path.c_str(), nullptr));
    return reader_->LocateArchive(false);
  }
  StubShell shell_;
  TempDir dir_;
  ExtractOptions options_;
  std::unique_ptr<ArchiveReader> reader_;
};

const size_t kFirstBlock = 7 + 13;  // signature and main header

TEST_F(ReaderAudit, EndBlockFieldOffsets) {
  struct Case {
    unsigned flags;
    std::string body;
    uint32_t dataCrc;
    uint16_t volume;
  } cases[] = {
      {0x0002 | 0x0008, U32(0xA1B2C3D4) + U16(0x0102), 0xA1B2C3D4, 0x0102},
      {0x0008, U16(7), 0, 7},
      {0x0002, U32(0x01020304), 0x01020304, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Open(kSignature + MainHeader() + Block(0x7b, c.flags, c.body)));
    ASSERT_GT(reader_->ReadNextHeader(), 0);
    EXPECT_EQ(reader_->CurrentType, 0x7b);
    EXPECT_EQ(reader_->EndHead.ArchiveDataCrc, c.dataCrc) << c.flags;
    EXPECT_EQ(reader_->EndHead.VolumeNumber, c.volume) << c.flags;
  }
  EXPECT_TRUE(shell_.Errors().empty());
}

TEST_F(ReaderAudit, WhereEachKindOfBlockEnds) {
  // The flag 0x8000 adds the 32-bit size at offset 7 for generic types only.
  struct Case {
    const char* what;
    std::string block;
    size_t extent;  // from the block's start to the next block
  } cases[] = {
      {"generic 0x76 with added size", Block(0x76, 0x8000, U32(11) + "ab"), 7 + 6 + 11},
      {"generic 0x76 without", Block(0x76, 0, U32(11) + "ab"), 7 + 6},
      {"unknown type with added size", Block(0x99, 0x8000, U32(3)), 7 + 4 + 3},
      {"unknown type with trailing bytes", Block(0x99, 0, "xyz"), 7 + 3},
      {"old comment block with 0x8000", Block(0x75, 0x8000, U16(5) + U8(15) + U8(0x30) + U16(0x3412) + "hello"),
       7 + 11},
      {"end block with 0x8000", Block(0x7b, 0x8000, U32(100)), 7 + 4},
      {"main header with 0x8000", Block(0x73, 0x8000, U16(0) + U32(100)), 13},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Open(kSignature + MainHeader() + c.block + std::string(200, '\0'))) << c.what;
    ASSERT_GT(reader_->ReadNextHeader(), 0) << c.what;
    EXPECT_EQ(reader_->BlockStart, int64(kFirstBlock)) << c.what;
    EXPECT_EQ(reader_->NextBlockStart, int64(kFirstBlock + c.extent)) << c.what;
  }
}

TEST_F(ReaderAudit, SubBlockDataSaltAndLargeSizes) {
  Entry sub;
  sub.name = "XYZ";
  sub.host = 0;
  sub.packed = sub.unpacked = 4;
  sub.afterName = std::string("payload") + "SALTSALT";
  std::string subBlock = Block(0x7a, 0x0400, EntryBody(sub)) + "data";
  // A file with 64-bit sizes: high parts between the attributes and the name.
  std::string large = U32(5) + U32(6) + U8(2) + U32(0) + U32(kDosTime) + U8(29) + U8(0x30) +
                      U16(1) + U32(0x20) + U32(1) + U32(2) + "L";
  std::string file = Block(0x74, 0x0100, large);
  ASSERT_TRUE(Open(kSignature + MainHeader() + subBlock + file));
  ASSERT_GT(reader_->ReadNextHeader(), 0);
  const NamedBlockHeader& s = reader_->SubHead;
  EXPECT_STREQ(s.Name, "XYZ");
  ASSERT_EQ(s.SubDataSize, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.SubData), 7), "payload");
  EXPECT_EQ(0, memcmp(s.Salt, "SALTSALT", 8));
  EXPECT_EQ(reader_->NextBlockStart, reader_->BlockStart + int64(7 + EntryBody(sub).size() + 4));
  reader_->SkipToNextBlock();
  ASSERT_GT(reader_->ReadNextHeader(), 0);
  const EntryHeader& f = reader_->FileHead;
  EXPECT_STREQ(f.Name, "L");
  EXPECT_EQ(f.FullPackedSize, (int64(1) << 32) + 5);
  EXPECT_EQ(f.FullUnpackedSize, (int64(2) << 32) + 6);
  EXPECT_FALSE(reader_->BrokenHeader);
}

TEST_F(ReaderAudit, EveryExtendedTimeNibble) {
  // Time i (0 modification, 1 creation, 2 access, 3 archiving) with nibble n: a DOS time
  // for i > 0, one more second with bit 0x4, and n & 3 remainder bytes that fill the top
  // of 24 bits.
  const uint32_t dos = (39u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 7u;
  for (int i = 0; i < 4; i++) {
    for (unsigned n = 0; n < 16; n++) {
      std::string area = U16(n << ((3 - i) * 4));
      uint32_t remainder = 0;
      if (n & 8) {
        if (i > 0) area += U32(dos);
        unsigned count = n & 3;
        for (unsigned j = 0; j < count; j++) {
          uint8_t byte = uint8_t(0x11 * (j + 1));
          area += U8(byte);
          remainder |= uint32_t(byte) << ((j + 3 - count) * 8);
        }
      }
      Entry e;
      e.name = "t";
      e.afterName = area;
      ASSERT_TRUE(Open(kSignature + MainHeader() + Block(0x74, 0x1000, EntryBody(e))));
      ASSERT_GT(reader_->ReadNextHeader(), 0);
      const EntryHeader& h = reader_->FileHead;
      ASSERT_FALSE(reader_->BrokenHeader) << i << " " << n;
      const TimeRecord* times[4] = {&h.MTime, &h.CTime, &h.ATime, &h.ArcTime};
      const TimeRecord& t = *times[i];
      if (i == 0) {
        // The modification time keeps ModTime's fields (10:20:30) either way.
        EXPECT_EQ(t.Year, 2021u);
        EXPECT_EQ(t.Hour, 10u);
        EXPECT_EQ(t.Second, 30u + ((n & 0xC) == 0xC ? 1 : 0)) << n;
      } else if ((n & 8) == 0) {
        EXPECT_FALSE(t.IsSet()) << i << " " << n;
      } else {
        EXPECT_EQ(t.Year, 2019u);
        EXPECT_EQ(t.Month, 3u);
        EXPECT_EQ(t.Day, 4u);
        EXPECT_EQ(t.Hour, 5u);
        EXPECT_EQ(t.Minute, 6u);
        EXPECT_EQ(t.Second, 14u + ((n & 4) ? 1 : 0)) << i << " " << n;
      }
      EXPECT_EQ(t.Remainder, (n & 8) ? remainder : 0u) << i << " " << n;
      for (int k = 1; k < 4; k++) {
        if (k == i) continue;
        EXPECT_FALSE(times[k]->IsSet()) << i << " " << n << " " << k;
      }
    }
  }
}

}  // namespace
