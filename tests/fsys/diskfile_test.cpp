// DiskFile: positioning, lifetime rules (delete-on-discard), the open-file table, the write
// retry after a partial write, and devices/pipes that must not block.
#include "fsys/diskfile.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error_state.h"
#include "fsys/filesys.h"
#include "fsys/filetime.h"
#include "fsys/sysfile.h"
#include "fsys/textconv.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Converts through the module's AnsiToWide into a buffer of kNameSize characters; a failed
// conversion fails the test, and the result ends at the first zero.
std::u16string Wide(const std::string& text) {
  std::vector<wchar> out(kNameSize);
  EXPECT_TRUE(AnsiToWide(text.c_str(), out.data(), out.size()));
  return std::u16string(out.data());
}

class DiskFileTest : public ::testing::Test {
 protected:
  // Each test starts with a clean error state, so exit-code checks see only what that test did;
  // errors and retry questions are read back from shell.
  void SetUp() override { ResetErrorState(); }
  std::string Contents(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, bytes)) << path;
    return bytes;
  }
  StubShell shell;
  TempDir dir;
};

TEST_F(DiskFileTest, SeekTellAndLength) {
  std::string name = dir / "data.bin";
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  std::string data(100, 'x');
  // Each byte's value equals its position, so a byte read at position 93 must be 93.
  for (int i = 0; i < 100; i++) data[i] = static_cast<char>(i);
  file.Write(data.data(), data.size());
  EXPECT_EQ(file.Tell(), 100);

  // A negative offset from the current position or the end counts back from there.
  file.Seek(-7, SeekFrom::Current);
  EXPECT_EQ(file.Tell(), 93);
  EXPECT_EQ(file.Length(), 100);
  EXPECT_EQ(file.Tell(), 93) << "Length must keep the position";
  EXPECT_EQ(file.ReadByte(), 93);
  file.Seek(-10, SeekFrom::End);
  EXPECT_EQ(file.Tell(), 90);
  file.Seek(5, SeekFrom::Current);
  EXPECT_EQ(file.Tell(), 95);
  file.Seek(3, SeekFrom::Start);

  char buffer[200];
  EXPECT_EQ(file.Read(buffer, 4), 4);
  EXPECT_EQ(memcmp(buffer, data.data() + 3, 4), 0);
  file.Seek(0, SeekFrom::End);
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0) << "end of file reads 0";
  // At the end of the file ReadByte gives 0, the same as a zero byte would.
  EXPECT_EQ(file.ReadByte(), 0);

  file.Seek(40, SeekFrom::Start);
  // Cutting at position 40 leaves the first 40 bytes, as the contents check below confirms.
  EXPECT_TRUE(file.TruncateHere());
  EXPECT_EQ(file.Length(), 40);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(Contents(name), data.substr(0, 40));
}

TEST_F(DiskFileTest, PreallocateGrowsAnEmptyFileAndRewinds) {
  std::string name = dir / "pre.bin";
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  // The file grows to 1000 bytes, but the position stays at 0, so the next write lands at the
  // start and does not shrink the file.
  file.Preallocate(1000);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.Length(), 1000);
  file.Write("abc", 3);
  file.Close();
  std::string bytes = Contents(name);
  ASSERT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 3), "abc");
}

TEST_F(DiskFileTest, PositionGuardRestoresUnlessTheFileWasClosed) {
  std::string name = dir / "guard.bin";
  ASSERT_TRUE(WriteFileBytes(name, std::string(50, 'g')));
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  file.Seek(12, SeekFrom::Start);
  {
    // The guard puts back the position it saw when it was made; here 30 is undone back to 12.
    PositionGuard guard(file);
    file.Seek(30, SeekFrom::Start);
  }
  EXPECT_EQ(file.Tell(), 12);
  {
    PositionGuard guard(file);
    // Once the file is closed and opened again inside the guard's scope, the guard leaves the new
    // position (7) alone.
    file.Close();
    ASSERT_TRUE(file.Open(name.c_str(), nullptr));
    file.Seek(7, SeekFrom::Start);
  }
  EXPECT_EQ(file.Tell(), 7) << "a reopened file keeps its own position";
}

TEST_F(DiskFileTest, DiscardingDeletesOnlyCreatedFiles) {
  std::string created = dir / "created.bin";
  std::string existing = dir / "existing.bin";
  std::string closed = dir / "closed.bin";
  ASSERT_TRUE(WriteFileBytes(existing, "keep"));
  {
    DiskFile out;
    ASSERT_TRUE(out.Create(created.c_str(), nullptr));
    out.Write("partial", 7);
    EXPECT_TRUE(out.Created);
    DiskFile in;
    ASSERT_TRUE(in.Open(existing.c_str(), nullptr));
    EXPECT_FALSE(in.Created);
    DiskFile done;
    ASSERT_TRUE(done.Create(closed.c_str(), nullptr));
    done.Write("whole", 5);
    EXPECT_TRUE(done.Close());
  }
  EXPECT_FALSE(FileExists(created)) << "a created file that was never closed is removed";
  EXPECT_EQ(Contents(existing), "keep");
  EXPECT_EQ(Contents(closed), "whole");
}

TEST_F(DiskFileTest, CloseCountsAndCloseAndDelete) {
  std::string name = dir / "c.bin";
  DiskFile file;
  EXPECT_TRUE(file.Close()) << "closing a closed file succeeds";
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  EXPECT_TRUE(file.Close());
  // Closing a file that was never opened also counts, so the two Close calls give 2.
  EXPECT_EQ(file.CloseCount, 2u);
  ASSERT_TRUE(file.Open(name.c_str(), nullptr, true, false));
  EXPECT_TRUE(file.CloseAndDelete());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(FileExists(name));
  // After a successful delete the object holds no file, so a second call reports false.
  EXPECT_FALSE(file.CloseAndDelete()) << "nothing left to delete";
}

TEST_F(DiskFileTest, CloseAllOpenFilesDeletesOutputAndClosesArchive) {
  std::string archiveName = dir / "archive.zop";
  std::string outputName = dir / "output.bin";
  ASSERT_TRUE(WriteFileBytes(archiveName, "archive bytes"));
  DiskFile archive, output;
  ASSERT_TRUE(archive.Open(archiveName.c_str(), nullptr));
  ASSERT_TRUE(output.Create(outputName.c_str(), nullptr));
  output.Write("half written", 12);

  // The table closes every registered file. It deletes the created output but keeps the archive
  // that was opened for reading, and the archive ends with ReportErrors set.
  EXPECT_TRUE(DiskFile::CloseAllOpenFiles());
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_FALSE(output.IsOpen());
  EXPECT_FALSE(FileExists(outputName));
  EXPECT_EQ(Contents(archiveName), "archive bytes");
  EXPECT_TRUE(archive.ReportErrors);
  EXPECT_TRUE(DiskFile::CloseAllOpenFiles()) << "an empty table closes nothing";
}

TEST_F(DiskFileTest, TableHas256SlotsAndLeavesTheRestAlone) {
  std::string name = dir / "many.bin";
  ASSERT_TRUE(WriteFileBytes(name, "m"));
  std::vector<std::unique_ptr<DiskFile>> files;
  // 257 opens of one file: one more than the table holds.
  for (int i = 0; i < 257; i++) {
    files.emplace_back(new DiskFile);
    ASSERT_TRUE(files.back()->Open(name.c_str(), nullptr, false, true)) << i;
  }
  EXPECT_TRUE(DiskFile::CloseAllOpenFiles());
  for (int i = 0; i < 256; i++) EXPECT_FALSE(files[i]->IsOpen()) << i;
  // Only the first 256 registrations get a slot, so the 257th file survives the close-all.
  EXPECT_TRUE(files[256]->IsOpen()) << "a file without a slot is not closed";
  // Slots are free again: a new file is registered and closed by the next call.
  DiskFile again;
  ASSERT_TRUE(again.Open(name.c_str(), nullptr, false, true));
  EXPECT_TRUE(DiskFile::CloseAllOpenFiles());
  EXPECT_FALSE(again.IsOpen());
  EXPECT_TRUE(files[256]->IsOpen());
}

TEST_F(DiskFileTest, OpenFailuresAndReports) {
  std::string missing = dir / "missing.bin";
  DiskFile file;
  // Plain Open fails quietly. OpenOrReport logs "Cannot open" but leaves the exit code at 0, while
  // CreateOrReport below sets it to RC_CREATE.
  EXPECT_FALSE(file.Open(missing.c_str(), nullptr));
  EXPECT_TRUE(shell.Errors().empty()) << "Open shows nothing";
  EXPECT_FALSE(file.OpenOrReport(missing.c_str(), nullptr));
  EXPECT_TRUE(shell.HasError("Cannot open " + missing));
  EXPECT_EQ(CurrentExitCode(), 0) << "OpenOrReport leaves the code to the caller";

  EXPECT_FALSE(file.Open(dir.path().c_str(), nullptr)) << "a folder is not a file";

  std::string unreachable = dir / "no/such/folder.bin";
  EXPECT_FALSE(file.CreateOrReport(unreachable.c_str(), nullptr));
  EXPECT_TRUE(shell.HasError("Cannot create " + unreachable));
  EXPECT_EQ(CurrentExitCode(), RC_CREATE);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(DiskFileTest, NamesFromTheWideName) {
  std::string name = dir / "wide.bin";
  std::u16string wide = Wide(name);
  DiskFile file;
  // With no narrow name, Create makes FileName from the wide one.
  ASSERT_TRUE(file.Create(nullptr, wide.c_str()));
  EXPECT_STREQ(file.FileName, name.c_str()) << "the narrow name is made from the wide one";
  EXPECT_EQ(std::u16string(file.WideFileName), wide);
  file.Write("w", 1);
  file.Close();
  EXPECT_EQ(Contents(name), "w");

  // A name outside plain ASCII, given only in its wide form.
  std::string withSeparator = dir / "x";
  // The separator is the character that dir / "x" puts after the folder path, so the wide name
  // uses the same separator as the fixture's own paths.
  std::u16string umlaut = Wide(dir.path()) + static_cast<char16_t>(withSeparator[dir.path().size()]) +
                          u"\u00fc.bin";
  ASSERT_TRUE(file.Create(nullptr, umlaut.c_str()));
  file.Close();
  FoundFile found;
  // The file is found by its narrow FileName together with the wide name; its size is 0 because
  // nothing was written.
  ASSERT_TRUE(FindOne(file.FileName, umlaut.c_str(), found));
  EXPECT_EQ(found.Size, 0u);
}

// The scripted shell answers Retry; the first attempt stores 3 of 8 bytes and fails.
TEST_F(DiskFileTest, WriteRetryAfterPartialWriteWritesEachByteOnce) {
  std::string name = dir / "retry.bin";
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  file.Write("0123", 4);
  shell.writeRetries.push_back(true);
  // 3 of the 8 bytes are stored before the failure. After Retry only the other 5 are written, so
  // the position is 4 + 8 = 12, not 15.
  SysFailNextWrite(3);
  file.Write("abcdefgh", 8);
  ASSERT_EQ(shell.retryAsked.size(), 1u);
  EXPECT_EQ(shell.retryAsked[0], name);
  EXPECT_EQ(file.Tell(), 12);
  // A failure that stored nothing is simply repeated.
  shell.writeRetries.push_back(true);
  // When the failure stores nothing, the retry writes all of "XY" again.
  SysFailNextWrite(0);
  file.Write("XY", 2);
  EXPECT_EQ(shell.retryAsked.size(), 2u);
  file.Close();
  // Every byte appears exactly once, and the answered retries leave the exit code at 0.
  EXPECT_EQ(Contents(name), "0123abcdefghXY");
  EXPECT_EQ(CurrentExitCode(), 0);
}

TEST_F(DiskFileTest, WriteFailureWithoutReportingAsksNothing) {
  std::string name = dir / "quiet.bin";
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  file.ReportErrors = false;
  SysFailNextWrite(0);
  // With ReportErrors off, a failed write asks nothing and returns false, but it records Write as
  // the fault.
  EXPECT_FALSE(file.Write("lost", 4));
  EXPECT_TRUE(shell.retryAsked.empty());
  EXPECT_EQ(file.Fault, FileFault::Write);
  // The recorded fault does not block later writes; the failed write left nothing behind, so the
  // file holds only "kept".
  EXPECT_TRUE(file.Write("kept", 4));
  file.Close();
  EXPECT_EQ(Contents(name), "kept");
}

// Cancel is a failed write: recorded, false, and the run goes on. The report names the file
// and gives the write error's code; the output stays for its owner to delete.
TEST_F(DiskFileTest, WriteCancelIsARecordedFault) {
  std::string name = dir / "cancel.bin";
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  EXPECT_TRUE(file.Write("abc", 3));
  SysFailNextWrite(1);
  // No retry answer is queued, so the stub's Cancel makes the write fail while the run goes on.
  EXPECT_FALSE(file.Write("defg", 4));  // the stub answers Cancel
  EXPECT_EQ(shell.retryAsked, std::vector<std::string>{name});
  EXPECT_EQ(file.Fault, FileFault::Write);
  // The exit code changes only when ReportFault runs: it returns RC_WRITE and logs the disk-full
  // message with the file's name.
  EXPECT_EQ(CurrentExitCode(), 0);
  EXPECT_EQ(file.ReportFault(), RC_WRITE);
  EXPECT_TRUE(shell.HasError("Write error in the file " + name + ". Probably the disk is full"));
  EXPECT_TRUE(file.CloseAndDelete());
  EXPECT_FALSE(FileExists(name));
}

#ifndef _WIN32
TEST_F(DiskFileTest, FifoDoesNotBlockAndIsAPipe) {
  std::string name = dir / "fifo";
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  DiskFile out;
  // Creating a FIFO returns at once, even with no reader on the other end.
  ASSERT_TRUE(out.Create(name.c_str(), nullptr)) << "no reader, yet no wait";
  EXPECT_TRUE(out.IsDeviceOrPipe());
  out.Close();
  DiskFile in;
  // Opening a FIFO returns at once, even with no writer.
  ASSERT_TRUE(in.Open(name.c_str(), nullptr)) << "no writer, yet no wait";
  EXPECT_TRUE(in.IsDeviceOrPipe());
  in.Close();

  DiskFile device;
  ASSERT_TRUE(device.Open("/dev/null", nullptr));
  EXPECT_TRUE(device.IsDeviceOrPipe());
  DiskFile plain;
  ASSERT_TRUE(plain.Create((dir / "plain").c_str(), nullptr));
  EXPECT_FALSE(plain.IsDeviceOrPipe());
  // Device and pipe checks: the FIFO and /dev/null count, a regular file does not, and neither
  // does a DiskFile that holds no file.
  EXPECT_FALSE(DiskFile().IsDeviceOrPipe());
}

// Output never goes through a symbolic link planted at the final name.
TEST_F(DiskFileTest, CreateRefusesASymlinkAtTheName) {
  std::string target = dir / "target.txt";
  std::string link = dir / "link.txt";
  ASSERT_TRUE(WriteFileBytes(target, "precious"));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  DiskFile file;
  // Create fails at a name that is a symbolic link, and the link's target keeps its contents.
  EXPECT_FALSE(file.Create(link.c_str(), nullptr));
  EXPECT_EQ(Contents(target), "precious");
}

TEST_F(DiskFileTest, BackslashIsAFolderSeparatorOnDisk) {
  ASSERT_EQ(MakeDir((dir / "sub").c_str(), nullptr, 0), kMakeDirDone);
  std::string name = dir.path() + "\\sub\\file.txt";
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  file.Write("s", 1);
  file.Close();
  // Backslashes are folder separators on disk, so the file lands in sub/, yet FileName keeps the
  // backslashes as given.
  EXPECT_STREQ(file.FileName, name.c_str()) << "the name is kept as given";
  EXPECT_EQ(Contents(dir / "sub/file.txt"), "s");
}
#endif

TEST_F(DiskFileTest, SetTimesOnTheOpenHandle) {
  std::string name = dir / "times.bin";
  TimeRecord modified = {2001, 2, 3, 4, 5, 6, 0};
  TimeRecord absent = {};
  {
    DiskFile file;
    ASSERT_TRUE(file.Create(name.c_str(), nullptr));
    file.Write("t", 1);
    // Only the modification time is set from a real record: the second record is zeroed and the
    // third is null, and only the first is checked below.
    file.SetTimes(&modified, &absent, nullptr);
    file.Close();
  }
  FoundFile found;
  ASSERT_TRUE(FindOne(name.c_str(), nullptr, found));
  EXPECT_TRUE(SameTime(found.ModTime, modified))
      << found.ModTime.Year << "-" << found.ModTime.Month << "-" << found.ModTime.Day << " "
      << found.ModTime.Hour << ":" << found.ModTime.Minute << ":" << found.ModTime.Second;
  // The DOS stamp for 2001-02-03 04:05:06 packs the date into the high half as (21 << 9) | (2 <<
  // 5) | 3 = 0x2A43. It packs the time into the low half as (4 << 11) | (5 << 5) | 6/2 = 0x20A3.
  EXPECT_EQ(found.DosTime, 0x2A4320A3u);

  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr, true, false));
  // The attribute is set through the open handle; the name-based call below clears it again and
  // must report success.
  file.SetAttributes(kAttrReadOnly);
  file.Close();
  EXPECT_NE(GetAttributes(name.c_str(), nullptr) & kAttrReadOnly, 0u);
  EXPECT_TRUE(SetAttributesByName(name.c_str(), nullptr, 0));
}

}  // namespace
