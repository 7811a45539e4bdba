// The packed-data stream (UnpackStream), the stored-data copy and the responsiveness routine.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "extract/copy_stored.h"
#include "core/error_state.h"
#include "extract/unpack_stream.h"
#include "unpack/unpack_io.h"
#include "core/callbacks.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/archive_test_bytes.h"

namespace {

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++) s[i] = char(i * 7 + 3);
  return s;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  // Opens a file holding bytes as the stream's source.
  void OpenSource(const std::string& bytes) {
    path_ = dir_ / "packed.bin";
    ASSERT_TRUE(WriteFileBytes(path_, bytes));
    ASSERT_TRUE(reader_.Open(path_.c_str(), nullptr));
    stream_.SetFiles(&reader_, nullptr);
  }
  StubShell shell_;
  TempDir dir_;
  std::string path_;
  ArchiveReader reader_;
  UnpackStream stream_;
};

TEST_F(StreamTest, CountZeroReadsNothing) {
  // Even with a closed source, a request for nothing is not a failure...
  stream_.SetFiles(&reader_, nullptr);
  stream_.PackedLeft = 10;
  uint8 buffer[16];
  EXPECT_EQ(stream_.ReadPacked(buffer, 0), 0);
  EXPECT_EQ(stream_.PackedLeft, 10);
  // ...while a real request on it is.
  EXPECT_EQ(stream_.ReadPacked(buffer, 16), -1);
}

TEST_F(StreamTest, ReadsStopAtTheEntrysPackedSize) {
  OpenSource(Pattern(100));
  stream_.PackedLeft = 40;
  stream_.VolumeLength = 100;
  uint8 buffer[64];
  EXPECT_EQ(stream_.ReadPacked(buffer, 64), 40);
  EXPECT_EQ(0, memcmp(buffer, Pattern(40).data(), 40));
  EXPECT_EQ(stream_.PackedRead, 40);
  EXPECT_EQ(stream_.ReadPacked(buffer, 64), 0);
  EXPECT_EQ(shell_.progressCalls, 2);
  stream_.ShowProgress = false;
  stream_.ReadPacked(buffer, 64);
  EXPECT_EQ(shell_.progressCalls, 2);
}

TEST_F(StreamTest, PackedCrcOnlyForPartsThatGoOn) {
  OpenSource(Pattern(32));
  NamedBlockHeader sub = {};
  sub.Flags = FILE_TO_NEXT;
  stream_.SubHeader = &sub;
  stream_.PackedLeft = 32;
  uint8 buffer[32];
  // The part goes on but no next volume can be opened: the read fails and says why.
  stream_.ContinuesInNextVolume = true;
  EXPECT_EQ(stream_.ReadPacked(buffer, 32), -1);
  EXPECT_TRUE(stream_.NextVolumeMissing);
  EXPECT_EQ(stream_.PackedCrc, testbytes::Crc32(Pattern(32)) ^ 0xFFFFFFFFu);

  stream_.Reset();
  stream_.SetFiles(&reader_, nullptr);
  reader_.Seek(0, SeekFrom::Start);
  stream_.SubHeader = &sub;
  sub.Flags = 0;
  stream_.PackedLeft = 32;
  EXPECT_EQ(stream_.ReadPacked(buffer, 32), 32);
  EXPECT_EQ(stream_.PackedCrc, 0xFFFFFFFFu);
}

TEST_F(StreamTest, MemoryTargetDropsAChunkThatDoesNotFit) {
  uint8 block[4] = {9, 9, 9, 9};
  stream_.SetMemoryTarget(block, 4);
  const uint8 data[5] = {1, 2, 3, 4, 5};
  stream_.WriteUnpacked(data, 3);
  stream_.WriteUnpacked(data + 3, 2);  // 2 bytes, 1 byte of room: dropped whole
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[2], 3);
  EXPECT_EQ(block[3], 9);
  EXPECT_EQ(stream_.MemoryLeft, 1u);
  EXPECT_EQ(stream_.UnpackedWritten, 5);
  // The CRC covers what was handed over, so the consumer sees the damage.
  EXPECT_EQ(~stream_.UnpackedCrc, testbytes::Crc32(std::string("\1\2\3\4\5", 5)));
}

TEST_F(StreamTest, NoDataCrcAndNoWrite) {
  TempDir dir;
  DiskFile out;
  ASSERT_TRUE(out.Create((dir / "out").c_str(), nullptr));
  stream_.SetFiles(nullptr, &out);
  stream_.NoWrite = true;
  stream_.NoDataCrc = true;
  const uint8 data[3] = {1, 2, 3};
  stream_.WriteUnpacked(data, 3);
  EXPECT_EQ(stream_.UnpackedWritten, 3);
  EXPECT_EQ(stream_.UnpackedCrc, 0xFFFFFFFFu);
  EXPECT_EQ(out.Length(), 0);
  stream_.NoWrite = false;
  stream_.WriteUnpacked(data, 3);
  EXPECT_EQ(out.Length(), 3);
}

// A stream fed from memory in pieces of a fixed size, recording what is written.
class MemoryStream : public PackedSource, public UnpackedSink {
 public:
  MemoryStream(const std::string& packed, int32 piece) : packed_(packed), piece_(piece) {}
  int32 ReadPacked(uint8* buffer, int32 count) override {
    reads++;
    int32 n = int32(std::min<size_t>({size_t(count), size_t(piece_), packed_.size() - pos_}));
    memcpy(buffer, packed_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  void WriteUnpacked(const uint8* data, size_t size) override {
    written.append(reinterpret_cast<const char*>(data), size);
  }
  bool Exhausted() const { return pos_ == packed_.size(); }
  std::string written;
  int reads = 0;

 private:
  std::string packed_;
  size_t pos_ = 0;
  int32 piece_;
};

TEST(CopyStored, WritesAtMostTheSizeAndReadsToTheEnd) {
  struct Case {
    size_t packed;
    int32 piece;
    int64 size;
  } cases[] = {
      {200000, 65536, 200000},  // several pieces, exact
      {1000, 300, 700},         // size reached inside a piece: the rest is read, not written
      {1000, 65536, 0},         // nothing to write
      {10, 65536, -5},          // a size that went negative writes nothing
      {0, 65536, 100},          // no data at all
  };
  for (const Case& c : cases) {
    std::string data = Pattern(c.packed);
    MemoryStream stream(data, c.piece);
    CopyStored(stream, stream, c.size);
    size_t expected = c.size < 0 ? 0 : std::min<size_t>(c.packed, size_t(c.size));
    EXPECT_EQ(stream.written, data.substr(0, expected)) << c.packed << " " << c.size;
    EXPECT_TRUE(stream.Exhausted());
  }
}

TEST_F(StreamTest, DecryptionStaysInsideTheCallersBuffer) {
  // A caller that asks for a count that is not a multiple of 16 gets no decryption past
  // its buffer (the buffer is exactly 20 bytes on the heap).
  OpenSource(Pattern(64));
  const uint8 salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  stream_.SetDecryption(36, "secret", salt, true);
  EXPECT_EQ(stream_.DecryptVersion, 36u);
  stream_.PackedLeft = 20;
  std::vector<uint8> buffer(20);
  EXPECT_EQ(stream_.ReadPacked(buffer.data(), 20), 20);
  // The first whole block was decrypted: it differs from the bytes in the file.
  EXPECT_NE(0, memcmp(buffer.data(), Pattern(16).data(), 16));

  // Without a password nothing is decrypted.
  stream_.SetDecryption(36, "", salt, true);
  EXPECT_EQ(stream_.DecryptVersion, 0u);
}

TEST(KeepResponsive, PumpsAfterTheQuietStartAndEndsTheRunOnCancel) {
  StubShell shell;
  KeepResponsive();  // the first call of the process starts the clock
  usleep(150 * 1000);
  int before = shell.pumps;
  KeepResponsive();
  EXPECT_EQ(shell.pumps, before + 1);
  EXPECT_EXIT(
      {
        SetCancelled();
        KeepResponsive();
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace
