// The entry source and sink, the stored-data copy and the responsiveness routine.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "core/callbacks.h"
#include "core/error_state.h"
#include "extract/copy_stored.h"
#include "extract/entry_sink.h"
#include "extract/entry_source.h"
#include "fsys/sysfile.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/archive_test_bytes.h"
#include "unpack/unpack_io.h"

namespace {

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i++) s[i] = char(i * 7 + 3);
  return s;
}

// A source over a file of raw packed bytes: the header says where the data ends
// (NextBlockStart) and how long it is.
class SourceTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  void OpenFile(const std::string& bytes) {
    path_ = dir_ / "packed.bin";
    ASSERT_TRUE(WriteFileBytes(path_, bytes));
    ASSERT_TRUE(reader_.Open(path_.c_str(), nullptr));
  }
  // The part [start, start + size) of the file, with the header's flags.
  void Part(int64 start, int64 size, uint16 flags, bool progress = true) {
    header_.Flags = flags;
    header_.FullPackedSize = size;
    reader_.BlockStart = start;
    reader_.NextBlockStart = start + size;
    source_.Attach(reader_, progress);
    source_.Open(header_, "");
  }
  StubShell shell_;
  TempDir dir_;
  std::string path_;
  ArchiveReader reader_;
  EntryHeader header_ = {};
  EntrySource source_;
};

TEST_F(SourceTest, CountZeroReadsNothingAClosedFileFails) {
  // Even with a closed archive, a request for nothing is not a failure...
  Part(0, 10, 0, false);
  uint8 buffer[16];
  EXPECT_EQ(source_.ReadPacked(buffer, 0), 0);
  EXPECT_EQ(source_.Fault(), SourceFault::None);
  // ...while a real request on it is.
  EXPECT_EQ(source_.ReadPacked(buffer, 16), -1);
  EXPECT_EQ(source_.Fault(), SourceFault::NotOpen);
}

TEST_F(SourceTest, ReadsStartAtTheDataAndStopAtItsSize) {
  OpenFile(Pattern(100));
  Part(20, 40, 0);
  uint8 buffer[64];
  EXPECT_EQ(source_.ReadPacked(buffer, 64), 40);
  EXPECT_EQ(0, memcmp(buffer, Pattern(100).data() + 20, 40));
  EXPECT_EQ(source_.PartRead(), 40);
  EXPECT_EQ(source_.ReadPacked(buffer, 64), 0);
  EXPECT_EQ(shell_.progressCalls, 2);
  Part(20, 40, 0, false);
  source_.ReadPacked(buffer, 64);
  EXPECT_EQ(shell_.progressCalls, 2);
}

TEST_F(SourceTest, PackedCrcOnlyForPartsThatGoOn) {
  OpenFile(Pattern(32));
  uint8 buffer[32];
  // The part goes on but no next volume can be opened: the read fails and says why.
  Part(0, 32, FILE_TO_NEXT, false);
  EXPECT_EQ(source_.ReadPacked(buffer, 32), -1);
  EXPECT_EQ(source_.Fault(), SourceFault::VolumeMissing);
  EXPECT_EQ(source_.PartCrc(), testbytes::Crc32(Pattern(32)) ^ 0xFFFFFFFFu);

  Part(0, 32, 0, false);
  EXPECT_EQ(source_.ReadPacked(buffer, 32), 32);
  EXPECT_EQ(source_.PartCrc(), 0xFFFFFFFFu);
}

// A read of the archive that fails (a failing disk) is the source's -1 and the reader's
// recorded fault; nothing is reported and the run goes on, for the driver to decide.
TEST_F(SourceTest, AFailedReadIsAResultNotAnEnd) {
  OpenFile(Pattern(64));
  Part(0, 64, 0, false);
  uint8 buffer[16];
  ASSERT_EQ(source_.ReadPacked(buffer, 16), 16);
  SysFailNextRead();
  EXPECT_EQ(source_.ReadPacked(buffer, 16), -1);
  EXPECT_EQ(source_.Fault(), SourceFault::Unreadable);
  EXPECT_EQ(reader_.Fault, FileFault::Read);
  EXPECT_TRUE(shell_.lines.empty());
  EXPECT_EQ(CurrentExitCode(), 0);
  // Reported by the one that runs the work: the message names the archive.
  EXPECT_EQ(reader_.ReportFault(), RC_FATAL);
  EXPECT_TRUE(shell_.HasError("Read error in the file " + path_));
}

TEST_F(SourceTest, DecryptionStaysInsideTheCallersBuffer) {
  // A caller that asks for a count that is not a multiple of 16 gets no decryption past
  // its buffer (the buffer is exactly 20 bytes on the heap).
  OpenFile(Pattern(64));
  header_.Flags = FILE_ENCRYPTED | FILE_SALT;
  header_.UnpackVersion = 36;
  const uint8 salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  memcpy(header_.Salt, salt, 8);
  header_.FullPackedSize = 20;
  reader_.NextBlockStart = 20;
  source_.Attach(reader_, false);
  source_.Open(header_, "secret");
  std::vector<uint8> buffer(20);
  EXPECT_EQ(source_.ReadPacked(buffer.data(), 20), 20);
  // The first whole block was decrypted: it differs from the bytes in the file.
  EXPECT_NE(0, memcmp(buffer.data(), Pattern(16).data(), 16));

  // Without a password nothing is decrypted.
  source_.Open(header_, "");
  EXPECT_EQ(source_.ReadPacked(buffer.data(), 20), 20);
  EXPECT_EQ(0, memcmp(buffer.data(), Pattern(20).data(), 20));
}

TEST(EntrySink, MemoryTargetDropsAChunkThatDoesNotFit) {
  StubShell shell;
  EntrySink sink;
  uint8 block[4] = {9, 9, 9, 9};
  sink.ToMemory(block, 4);
  const uint8 data[5] = {1, 2, 3, 4, 5};
  sink.WriteUnpacked(data, 3);
  sink.WriteUnpacked(data + 3, 2);  // 2 bytes, 1 byte of room: dropped whole
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[2], 3);
  EXPECT_EQ(block[3], 9);
  EXPECT_EQ(sink.Written(), 5);
  // The CRC covers what was handed over, so the consumer sees the damage.
  EXPECT_EQ(~sink.Crc(), testbytes::Crc32(std::string("\1\2\3\4\5", 5)));
}

TEST(EntrySink, NoFileAndNoCrc) {
  StubShell shell;
  TempDir dir;
  DiskFile out;
  ASSERT_TRUE(out.Create((dir / "out").c_str(), nullptr));
  EntrySink sink;
  sink.ToFile(nullptr, false);
  const uint8 data[3] = {1, 2, 3};
  sink.WriteUnpacked(data, 3);
  EXPECT_EQ(sink.Written(), 3);
  EXPECT_EQ(sink.Crc(), 0xFFFFFFFFu);
  EXPECT_EQ(out.Length(), 0);
  sink.ToFile(&out, true);
  sink.WriteUnpacked(data, 3);
  EXPECT_EQ(out.Length(), 3);
  EXPECT_EQ(sink.Written(), 3);
}

// A failed write that the user does not retry: the sink records it and takes nothing more.
TEST(EntrySink, AFailedWriteIsRecordedAndEndsTheOutput) {
  StubShell shell;  // the retry question is answered Cancel
  TempDir dir;
  DiskFile out;
  ASSERT_TRUE(out.Create((dir / "out").c_str(), nullptr));
  EntrySink sink;
  sink.ToFile(&out, true);
  const uint8 data[4] = {1, 2, 3, 4};
  sink.WriteUnpacked(data, 4);
  SysFailNextWrite(0);
  sink.WriteUnpacked(data, 4);
  EXPECT_TRUE(sink.OutputFailed());
  EXPECT_EQ(out.Fault, FileFault::Write);
  EXPECT_EQ(shell.retryAsked, std::vector<std::string>{dir / "out"});
  sink.WriteUnpacked(data, 4);
  EXPECT_EQ(out.Length(), 4) << "nothing is written after the failure";
  EXPECT_EQ(CurrentExitCode(), 0) << "the sink reports nothing itself";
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
  bool OutputFailed() const override { return written.size() >= failAt; }
  size_t failAt = size_t(-1);
  bool Exhausted() const { return pos_ == packed_.size(); }
  std::string written;
  int reads = 0;

 private:
  std::string packed_;
  size_t pos_ = 0;
  int32 piece_;
};

TEST(CopyStored, WritesAtMostTheSizeAndReadsToTheEndUnlessTheOutputFails) {
  const size_t kNever = size_t(-1);
  struct Case {
    size_t packed;
    int32 piece;
    int64 size;
    size_t failAt;  // the sink fails once this many bytes are written
    size_t reads;   // 0: every byte is read
  } cases[] = {
      {200000, 65536, 200000, kNever, 0},  // several pieces, exact
      {1000, 300, 700, kNever, 0},         // size reached inside a piece: the rest is read, not written
      {1000, 65536, 0, kNever, 0},         // nothing to write
      {10, 65536, -5, kNever, 0},          // a size that went negative writes nothing
      {0, 65536, 100, kNever, 0},          // no data at all
      {200000, 65536, 200000, 1, 1},       // the first write fails: nothing more is read
      {200000, 65536, 200000, 65537, 2},   // the second piece's write fails
  };
  for (const Case& c : cases) {
    std::string data = Pattern(c.packed);
    MemoryStream stream(data, c.piece);
    stream.failAt = c.failAt;
    CopyStored(stream, stream, c.size);
    size_t expected = c.size < 0 ? 0 : std::min<size_t>(c.packed, size_t(c.size));
    if (c.reads != 0) expected = std::min<size_t>(expected, c.reads * size_t(c.piece));
    EXPECT_EQ(stream.written, data.substr(0, expected)) << c.packed << " " << c.size;
    if (c.reads == 0)
      EXPECT_TRUE(stream.Exhausted());
    else
      EXPECT_EQ(stream.reads, int(c.reads)) << c.failAt;
  }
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
