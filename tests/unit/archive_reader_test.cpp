// The archive reader on hand-built archives: locating, header decoding, the failure table,
// block searches, comments and sub-block data.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/byte_array.h"
#include "extract/subblock_data.h"
#include "core/error_state.h"
#include "extract/options.h"
#include "fsys/textconv.h"
#include "core/callbacks.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/archive_test_bytes.h"

using namespace testbytes;

namespace {

// The message expected whenever a header fails before its name is decoded: cut short, sized below
// 7, pointing backwards or with fields longer than the header.
const char kCorruptUnknown[] = "The file \"???\" header is corrupt";
// The message expected when the archive ends inside an end block or before a block's data.
const char kUnexpectedEnd[] = "Unexpected end of archive";

// Each test gets its own installed StubShell, so the reader's messages land in shell_.lines; SetUp
// resets the error state so every test starts at exit code 0.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  // Writes bytes to a file, opens it and locates the archive in it.
  bool Open(const std::string& bytes, bool allowBrokenMain = false) {
    // path_ is kept because the wrong-password message contains the archive's path.
    path_ = dir_ / "test.zop";
    EXPECT_TRUE(WriteFileBytes(path_, bytes));
    // Each call replaces the reader, so a test can call Open again; the reader takes
    // options_.Password, which is why tests fill the password before calling Open.
    reader_.reset(new ArchiveReader(options_.Password));
    EXPECT_TRUE(reader_->Open(path_.c_str(), nullptr));
    return reader_->LocateArchive(allowBrokenMain);
  }
  std::vector<std::string> Errors() const { return shell_.Errors(); }

  StubShell shell_;
  TempDir dir_;
  std::string path_;
  ExtractOptions options_;
  std::unique_ptr<ArchiveReader> reader_;
};

std::string Archive(const std::string& blocks) { return kSignature + MainHeader() + blocks; }

// ---- locating the archive ---------------------------------------------------------------

TEST_F(ReaderTest, SignatureSearchRange) {
  // The cases show the range: offsets 1, 3 and 6 are not found and 7 is, and 524272 bytes of
  // filler are still searched while 524273 are not.
  struct Case {
    size_t offset;
    bool found;
  } cases[] = {{0, true},      {1, false},      {3, false},      {6, false},
               {7, true},      {4096, true},    {524272, true},  {524273, false}};
  for (const Case& c : cases) {
    // Reset per case so that errors from one offset cannot change the exit code seen for the next.
    ResetErrorState();
    // Filler bytes that contain no signature, placed in front of the archive.
    std::string module(c.offset, 'M');
    ASSERT_EQ(Open(module + Archive(StoredFile("a.txt", "hello") + EndBlock())), c.found)
        << c.offset;
    if (!c.found) continue;
    // ArchiveStart is the filler's length: the archive is found exactly where the signature
    // begins.
    EXPECT_EQ(reader_->ArchiveStart, int64(c.offset));
    // The file is left at the first block after the main header.
    ASSERT_GT(reader_->ReadNextHeader(), 0);
    EXPECT_EQ(reader_->CurrentType, BLOCK_FILE);
    EXPECT_STREQ(reader_->FileHead.Name, "a.txt");
    EXPECT_TRUE(Errors().empty());
  }
}

TEST_F(ReaderTest, NotAnArchiveWhenNothingFollowsTheSignature) {
  // Empty input, a short text, a signature with nothing after it, filler without a signature and a
  // signature after 20 bytes: none is an archive, and none logs an error or changes the exit code.
  const std::string inputs[] = {"", "Zop!", kSignature, "MZ" + std::string(600, 'x'),
                                std::string(20, 'M') + kSignature};
  for (const std::string& bytes : inputs) {
    EXPECT_FALSE(Open(bytes)) << bytes.size();
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(CurrentExitCode(), 0);
  }
}

TEST_F(ReaderTest, MainHeaderChecks) {
  std::string rest = StoredFile("a", "x") + EndBlock();
  // Checksum mismatch: message 124, refused unless broken main headers are allowed.
  EXPECT_FALSE(Open(kSignature + MainHeader(0, true) + rest));
  // The checksum mismatch is reported once, with message 124's text, and LocateArchive returns
  // false.
  EXPECT_EQ(Errors(), std::vector<std::string>{"The archive header is corrupt"});
  // The same broken main header is accepted when allowBrokenMain is true, and the file header
  // after it still reads.
  EXPECT_TRUE(Open(kSignature + MainHeader(0, true) + rest, true));
  ASSERT_GT(reader_->ReadNextHeader(), 0);
  EXPECT_STREQ(reader_->FileHead.Name, "a");

  // Flags taken from the main header.
  EXPECT_TRUE(Open(kSignature + MainHeader(MAIN_SOLID) + rest));
  // MAIN_SOLID alone sets SolidArchive and leaves HasComment false.
  EXPECT_TRUE(reader_->SolidArchive);
  EXPECT_FALSE(reader_->HasComment);

  // An encryption version above 36: not usable, warning code.
  ResetErrorState();
  // Main header fields: two reserved words, then the encryption version byte that
  // MAIN_HAS_ENCRYPT_VERSION announces; 37 is one above the highest accepted.
  std::string main = Block(0x73, MAIN_HAS_ENCRYPT_VERSION, U16(0) + U32(0) + U8(37));
  EXPECT_FALSE(Open(kSignature + main + rest));
  // The refused encryption version leaves exit code 1, a warning, not the corruption code 3.
  EXPECT_EQ(CurrentExitCode(), 1);
  ResetErrorState();
  // 36 is the boundary: accepted, and kept in MainHead.EncryptVersion.
  main = Block(0x73, MAIN_HAS_ENCRYPT_VERSION, U16(0) + U32(0) + U8(36));
  EXPECT_TRUE(Open(kSignature + main + rest));
  EXPECT_EQ(reader_->MainHead.EncryptVersion, 36);
}

// ---- the failure table ------------------------------------------------------------------

TEST_F(ReaderTest, CorruptAndTruncatedHeaders) {
  // A FILE_LARGE entry whose 64-bit packed size is negative as an int64, so the next block would
  // start before this one.
  Entry wrap;  // FILE_LARGE sizes that bring the next block before this one
  wrap.name = "w";
  wrap.packed = 0xFFFFFF00;
  // The packed size's low word is 0xFFFFFF00 and its high word 0xFFFFFFFF, giving
  // 0xFFFFFFFFFFFFFF00, that is -256, once the high part after the attributes is read.
  std::string wrapBody = U32(wrap.packed) + U32(0) + U8(2) + U32(0) + U32(kDosTime) + U8(29) +
                         U8(0x30) + U16(1) + U32(0x20) + U32(0xFFFFFFFF) + U32(0) + "w";
  struct Case {
    const char* what;
    std::string blocks;
    // Only the sign is compared: a positive value means a header was returned.
    int32 result;  // >0: a header is returned, 0: none
    std::vector<std::string> errors;
    int exitCode;
    // Whether BrokenHeader is set after this single read.
    bool broken;
  } cases[] = {
      {"header size below 7", std::string("\x12\x34\x74\x00\x00\x05\x00", 7), 0,
       {kCorruptUnknown}, 3, true},
      {"header cut short by the end of the file", "\x12\x34\x74", 0, {kCorruptUnknown}, 3, true},
      {"next block not beyond the block start", Block(0x74, FILE_LARGE, wrapBody), 0,
       {kCorruptUnknown}, 3, true},
      {"file header checksum mismatch", StoredFile("bad.txt", "data", 0, true), 1,
       {"The file \"bad.txt\" header is corrupt"}, 1, true},
      {"header fields longer than the header", Block(0x74, 0, U32(0) + U32(0)), 0,
       {kCorruptUnknown}, 3, true},
      // An end block has no fields that could fail: without this check a cut one would
      // pass for the archive's end.
      {"end block cut inside its common part", Block(0x7b, 0, "").substr(0, 6), 0,
       {kUnexpectedEnd}, 1, true},
      {"end block cut inside its fields", Block(0x7b, 0x0002, U32(0)).substr(0, 9), 0,
       {kUnexpectedEnd}, 1, true},
      {"clean end of file", "", 0, {}, 0, false},
  };
  // Each case's bytes follow an intact main header, so locating always succeeds and only the first
  // block's read is observed.
  for (const Case& c : cases) {
    ASSERT_TRUE(Open(Archive(c.blocks))) << c.what;
    // Locating reads the first header too (looking for sub-blocks); observe the read alone.
    ResetErrorState();
    // Messages logged while locating are dropped so that only the read under test is compared.
    shell_.lines.clear();
    // Locating may already have set BrokenHeader on the same bad block.
    reader_->BrokenHeader = false;
    int32 result = reader_->ReadNextHeader();
    // The file-checksum case still returns its header (result 1), while reporting it as corrupt
    // with exit code 1.
    EXPECT_EQ(result > 0, c.result > 0) << c.what;
    EXPECT_EQ(Errors(), c.errors) << c.what;
    EXPECT_EQ(CurrentExitCode(), c.exitCode) << c.what;
    EXPECT_EQ(reader_->BrokenHeader, c.broken) << c.what;
  }
}

TEST_F(ReaderTest, TruncatedLastEntryIsAnUnexpectedEnd) {
  // Cutting 30 bytes removes only part of b.txt's 100 data bytes, so both headers are still
  // complete.
  std::string whole = Archive(StoredFile("a.txt", std::string(100, 'a')) +
                              StoredFile("b.txt", std::string(100, 'b')));
  ASSERT_TRUE(Open(whole.substr(0, whole.size() - 30)));
  ASSERT_GT(reader_->ReadNextHeader(), 0);
  reader_->SkipToNextBlock();
  ASSERT_GT(reader_->ReadNextHeader(), 0);
  EXPECT_STREQ(reader_->FileHead.Name, "b.txt");
  reader_->SkipToNextBlock();
  // The skip past b.txt's data goes beyond the end of the file, so the next read returns nothing
  // and reports an unexpected end with exit code 1.
  EXPECT_EQ(reader_->ReadNextHeader(), 0);
  EXPECT_EQ(Errors(), std::vector<std::string>{kUnexpectedEnd});
  EXPECT_EQ(CurrentExitCode(), 1);
}

TEST_F(ReaderTest, WrongPasswordForEncryptedHeaders) {
  // A password that does not match the one the encrypted header was made with.
  strcpy(options_.Password, "wrong");
  std::string encrypted = "SALTSALT" + std::string("\x93\x1f\xa0\x55\x0e\x77\xc2\x19"
                                                   "\x3b\x81\x6d\xe4\x20\x5c\xf9\x07", 16);
  // Located (the main header is plain), but the first encrypted header fails and closes it.
  EXPECT_TRUE(Open(kSignature + MainHeader(MAIN_ENCRYPTED_HEADERS) + encrypted));
  // The failed decryption closes the archive even though LocateArchive returned true.
  EXPECT_FALSE(reader_->IsOpen());
  EXPECT_EQ(Errors(), std::vector<std::string>{"CRC failed in the encrypted file " + path_ +
                                               " (wrong password ?)"});
  // A wrong password counts as corruption, exit code 3, not as a warning.
  EXPECT_EQ(CurrentExitCode(), 3);
  EXPECT_TRUE(reader_->BrokenHeader);
  // Once closed, further header reads return 0 and the comment cannot be loaded.
  EXPECT_EQ(reader_->ReadNextHeader(), 0);
  ByteArray comment;
  EXPECT_FALSE(LoadComment(*reader_, comment));
}

// The cancelled question is a user break for the caller to end the run with; the reader
// closes the file and reports nothing else (no "unexpected end").
TEST_F(ReaderTest, NoPasswordForEncryptedHeadersIsAUserBreak) {
  // No password is queued in shell_, so the password question is refused as a cancel.
  std::string bytes = kSignature + MainHeader(MAIN_ENCRYPTED_HEADERS) + "SALTSALT" +
                      std::string(16, 'x');
  // The result of Open is not checked here; only the state left behind by the cancel is.
  Open(bytes);
  EXPECT_TRUE(reader_->HeaderPasswordCancelled);
  EXPECT_FALSE(reader_->IsOpen());
  EXPECT_EQ(CurrentExitCode(), RC_USER_BREAK);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// ---- decoded fields ---------------------------------------------------------------------

TEST_F(ReaderTest, FileHeaderFields) {
  Entry e;
  e.name = "dir/f.bin";
  // An unpacked size of 0xFFFFFFFF marks it as unknown; the reader turns it into
  // 0x7FFFFFFF00000000.
  e.unpacked = 0xFFFFFFFF;  // unknown size
  e.host = 6;
  // These host 6 attributes are not kept: the reader reports 0x20 for this entry.
  e.attributes = 0x1234;
  // Extended times: modification nibble 0xF (+1 s, 3 remainder bytes), creation 0x9 (a DOS
  // time and 1 remainder byte).
  uint32_t created = (40u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 5u;
  // After the 8-byte salt, 0xF900 gives modification nibble 0xF (one extra second, 3 remainder
  // bytes) and creation nibble 0x9 (a DOS time, 1 remainder byte); bytes 01 02 03 fill the low end
  // as 0x030201, and the single byte 0xAB fills the top as 0xAB0000.
  e.afterName = "SALT1234" + U16(0xF900) + "\x01\x02\x03" + U32(created) + "\xAB";
  std::string file = Block(0x74, FILE_EXT_TIME | FILE_SALT, EntryBody(e));
  Entry d;
  d.name = "folder";
  d.host = 7;
  d.attributes = 0;
  // A folder marked only by FILE_DIRECTORY, with zero attributes.
  std::string folder = Block(0x74, FILE_DIRECTORY, EntryBody(d));
  // Version 15 with attribute 0x10 and no FILE_DIRECTORY flag must still count as a folder.
  Entry old;  // an old version marks folders by attribute only
  old.name = "oldfolder";
  old.version = 15;
  old.attributes = 0x10;
  std::string oldFolder = Block(0x74, 0, EntryBody(old));
  ASSERT_TRUE(Open(Archive(file + folder + oldFolder + EndBlock())));

  ASSERT_GT(reader_->ReadNextHeader(), 0);
  const EntryHeader& h = reader_->FileHead;
  // Forward slashes in the stored name come back as backslashes.
  EXPECT_STREQ(h.Name, "dir\\f.bin");
  EXPECT_EQ(h.FullUnpackedSize, 0x7FFFFFFF00000000LL);
  EXPECT_EQ(h.Attributes, 0x20u);
  EXPECT_EQ(0, memcmp(h.Salt, "SALT1234", 8));
  EXPECT_EQ(h.MTime.Year, 2021u);
  EXPECT_EQ(h.MTime.Second, 31u);
  EXPECT_EQ(h.MTime.Remainder, 0x030201u);
  EXPECT_EQ(h.CTime.Year, 2020u);
  EXPECT_EQ(h.CTime.Minute, 4u);
  // The DOS seconds field stores 5, that is 10 seconds, and nibble 0x9 has no 0x4 bit to add one
  // more.
  EXPECT_EQ(h.CTime.Second, 10u);
  EXPECT_EQ(h.CTime.Remainder, 0xAB0000u);
  EXPECT_FALSE(h.ATime.IsSet());
  EXPECT_FALSE(h.ArcTime.IsSet());
  EXPECT_FALSE(reader_->EntryIsDirectory());
  EXPECT_FALSE(reader_->BrokenHeader);

  reader_->SkipToNextBlock();
  ASSERT_GT(reader_->ReadNextHeader(), 0);
  EXPECT_TRUE(reader_->EntryIsDirectory());
  // The host 7 folder stored with zero attributes comes back with 0x10.
  EXPECT_EQ(reader_->FileHead.Attributes, 0x10u);

  reader_->SkipToNextBlock();
  ASSERT_GT(reader_->ReadNextHeader(), 0);
  EXPECT_TRUE(reader_->EntryIsDirectory());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ReaderTest, PartialChecksumAndUnicodeNameThroughTheReader) {
  Entry e;
  // Narrow "x.txt", then the packed form: H = 0x04, flag byte 0xC0 (opcode 3), B = 0x85 (7 units,
  // corrected), C = 0x01.
  e.name = std::string("x.txt\0", 6) + "\x04\xC0\x85\x01";
  std::string body = EntryBody(e);
  // The bytes from the block start to the end of the last field, 7 for the common part plus the
  // body.
  size_t parsed = 7 + body.size();
  // Bytes after the last field are not covered with FILE_CRC_PARSED_ONLY.
  std::string file =
      Block(0x74, FILE_UNICODE_NAME | FILE_CRC_PARSED_ONLY, body + "trailing", false, parsed);
  // The checksum was computed over parsed bytes only, so the trailing bytes must not break it.
  ASSERT_TRUE(Open(Archive(file + EndBlock())));
  ASSERT_GT(reader_->ReadNextHeader(), 0);
  EXPECT_FALSE(reader_->BrokenHeader);
  EXPECT_STREQ(reader_->FileHead.Name, "x.txt");
  // Each unit is the name byte at its position plus 1 with high byte 0x04: 'x' 0x78 gives U+0479,
  // '.' gives U+042F, the zero byte gives U+0401, and the seventh unit takes H itself, 0x04 + 1,
  // giving U+0405.
  EXPECT_EQ(std::u16string(reader_->FileHead.WideName), u"\u0479\u042F\u0475\u0479\u0475\u0401\u0405");
  EXPECT_TRUE(reader_->FileHead.Flags & FILE_UNICODE_NAME);
}

TEST_F(ReaderTest, LabelsAndAttributeNormalisation) {
  // 0x08 is a label for hosts 0 and 2 only; host 3 turns it into 0x20, a host 3 folder's 0x41ED
  // becomes 0x10, and host 2's 0x21 stays as stored.
  struct Case {
    unsigned host;
    uint32_t attributes;
    unsigned flags;
    bool label;
    uint32_t normalized;
  } cases[] = {
      {0, 0x08, 0, true, 0x08},   {2, 0x08, 0, true, 0x08},   {3, 0x08, 0, false, 0x20},
      {3, 0x41ED, FILE_DIRECTORY, false, 0x10},               {2, 0x21, 0, false, 0x21},
  };
  for (const Case& c : cases) {
    Entry e;
    e.name = "n";
    e.host = c.host;
    e.attributes = c.attributes;
    ASSERT_TRUE(Open(Archive(Block(0x74, c.flags, EntryBody(e)))));
    ASSERT_GT(reader_->ReadNextHeader(), 0);
    EXPECT_EQ(reader_->EntryIsLabel(), c.label) << c.host;
    // Normalising happens after the label check, so the label test still sees the raw attributes.
    reader_->NormalizeAttributes();
    EXPECT_EQ(reader_->FileHead.Attributes, c.normalized) << c.host;
  }
}

// ---- block searches ---------------------------------------------------------------------

TEST_F(ReaderTest, FindBlockOfType) {
  // A generic block with BLOCK_ADDED_SIZE and its 5 data bytes, which the search has to step over.
  std::string generic = Block(0x7c, BLOCK_ADDED_SIZE, U32(5)) + "12345";
  std::string bytes = Archive(StoredSubBlock("XYZ", "sub") + generic + StoredFile("f", "data") +
                  Block(0x7b, END_VOLUME_NUMBER, U16(4)) + StoredFile("after", "end"));
  ASSERT_TRUE(Open(bytes));
  // The search passes the sub-block and the generic block and stops at the first file header.
  EXPECT_GT(reader_->FindBlockOfType(BLOCK_FILE), 0);
  EXPECT_STREQ(reader_->FileHead.Name, "f");
  // Skipping first makes the next search start after "f" instead of finding it again.
  reader_->SkipToNextBlock();
  EXPECT_GT(reader_->FindBlockOfType(BLOCK_END), 0);
  EXPECT_EQ(reader_->CurrentType, BLOCK_END);
  EXPECT_EQ(reader_->EndHead.VolumeNumber, 4);
  // Looking for a file from the start stops at the end block, not at the file after it.
  ASSERT_TRUE(Open(Archive(StoredSubBlock("XYZ", "sub") + EndBlock() + StoredFile("after", "x"))));
  EXPECT_EQ(reader_->FindBlockOfType(BLOCK_FILE), 0);
  EXPECT_EQ(reader_->CurrentType, BLOCK_END);
  EXPECT_TRUE(Errors().empty());
}

// ---- comments and sub-block data --------------------------------------------------------

std::string Utf16(const std::u16string& text) {
  // Each unit goes through U16, the same encoding the other 16-bit fields use.
  std::string out;
  for (char16_t c : text) out += U16(c);
  return out;
}

// HasComment and a successful load are separate: an old-style comment sets HasComment, yet
// LoadComment returns false for it.
TEST_F(ReaderTest, Comments) {
  struct Case {
    const char* what;
    std::string bytes;
    bool hasComment;
    bool loaded;
    std::string text;
  } cases[] = {
      {"narrow comment", Archive(StoredSubBlock("CMT", "Title=Setup\r\n") + StoredFile("f", "x")),
       true, true, "Title=Setup\r\n"},
      {"UTF-16 comment", Archive(StoredSubBlock("CMT", Utf16(u"Gr\u00FC\u00DFe\n"), SUB_TEXT_UTF16)),
       true, true, "Gr\xC3\xBC\xC3\x9F" "e\n"},
      {"UTF-16 comment stops at a zero unit",
       Archive(StoredSubBlock("CMT", Utf16(std::u16string(u"ab\0cd", 5)), SUB_TEXT_UTF16)), true,
       true, "ab"},
      {"after another sub-block", Archive(StoredSubBlock("ACL", "x") + StoredSubBlock("CMT", "c")),
       true, true, "c"},
      {"CMT after a file is not the comment",
       Archive(StoredFile("f", "x") + StoredSubBlock("CMT", "c")), false, false, ""},
      {"corrupt CMT header", Archive(StoredSubBlock("CMT", "c", 0, true)), false, false, ""},
      {"old-style comment",
       // The main header's checksum covers its 13-byte fixed part only.
       kSignature +
           Block(0x73, MAIN_OLD_COMMENT,
                 U16(0) + U32(0) + Block(0x75, 0, std::string("\x05\0\0\0\0\0", 6)) + "hello",
                 false, 13) +
           StoredFile("f", "x"),
       true, false, ""},
      {"no comment", Archive(StoredFile("f", "x")), false, false, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Open(c.bytes)) << c.what;
    EXPECT_EQ(reader_->HasComment, c.hasComment) << c.what;
    // LoadComment must leave the file position where it found it, whether or not a comment was
    // loaded.
    int64 position = reader_->Tell();
    ByteArray text;
    EXPECT_EQ(LoadComment(*reader_, text), c.loaded) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.Data()), text.Size()), c.text)
        << c.what;
    EXPECT_EQ(reader_->Tell(), position) << c.what;
  }
}

// Data faults (checksum, size) fail with exit code 3, while an unknown method, a version above 36
// or encryption without a password fail with exit code 0; none of them logs a message.
TEST_F(ReaderTest, SubBlockDataChecks) {
  Entry e;
  e.name = "DAT";
  e.host = 0;
  struct Case {
    const char* what;
    uint32_t packed, unpacked, crc;
    unsigned method, version, flags;
    bool result;
    int exitCode;
  } cases[] = {
      {"good", 10, 10, Crc32("0123456789"), 0x30, 29, 0, true, 0},
      {"data CRC mismatch", 10, 10, 0x12345678, 0x30, 29, 0, false, 3},
      {"memory block smaller than the data", 10, 4, Crc32("0123456789"), 0x30, 29, 0, false, 3},
      {"stored size larger than the packed data", 10, 4000000, 0, 0x30, 29, 0, false, 3},
      {"unknown method", 10, 10, Crc32("0123456789"), 0x36, 29, 0, false, 0},
      {"version above 36", 10, 10, Crc32("0123456789"), 0x30, 37, 0, false, 0},
      {"encrypted without a password", 10, 10, Crc32("0123456789"), 0x30, 29, FILE_ENCRYPTED,
       false, 0},
      {"no data", 0, 0, 0, 0x30, 29, 0, true, 0},
  };
  for (const Case& c : cases) {
    ResetErrorState();
    e.packed = c.packed;
    e.unpacked = c.unpacked;
    e.crc = c.crc;
    e.method = c.method;
    e.version = c.version;
    // Only as many data bytes as the packed size are written; with packed 0 the block carries no
    // data.
    std::string data = std::string("0123456789").substr(0, c.packed);
    ASSERT_TRUE(Open(Archive(Block(0x7a, c.flags, EntryBody(e)) + data + EndBlock()))) << c.what;
    // The sub-block is located by its name before its data is read.
    ASSERT_GT(reader_->FindSubBlock("DAT"), 0) << c.what;
    ByteArray out;
    EXPECT_EQ(ReadSubBlockData(*reader_, out), c.result) << c.what;
    EXPECT_EQ(CurrentExitCode(), c.exitCode) << c.what;
    if (c.result) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Size()), data);
    }
    EXPECT_TRUE(Errors().empty()) << c.what;
  }
}

TEST_F(ReaderTest, SubBlockDataIntoAFile) {
  ASSERT_TRUE(Open(Archive(StoredSubBlock("STM", "stream bytes") + EndBlock())));
  ASSERT_GT(reader_->FindSubBlock("STM"), 0);
  TempDir dir;
  DiskFile out;
  // The DiskFile overload writes the sub-block's data straight into a file.
  ASSERT_TRUE(out.Create((dir / "stream").c_str(), nullptr));
  EXPECT_TRUE(ReadSubBlockData(*reader_, out));
  // Closed before reading back, so everything written reaches the file first.
  out.Close();
  std::string written;
  ASSERT_TRUE(ReadFileBytes(dir / "stream", written));
  EXPECT_EQ(written, "stream bytes");
}

}  // namespace

// ---- encrypted headers ------------------------------------------------------------------

#include "crypto/aes.h"
#include "crypto/block_decryptor.h"
#include "crypto/aes_encrypt.h"

namespace {

const char kPassword[] = "correct horse";
const std::string kSalt = "SaltSalt";

// A block stored with encrypted headers: the salt, then the header encrypted (CBC) and
// padded to a multiple of 16 bytes, then the block's data unchanged.
std::string Encrypted(const std::string& header, const std::string& data = "") {
  // The key and IV come from the password and salt, then the encryption round keys are expanded
  // from the key.
  uint8 key[16], iv[16], roundKeys[11][16];
  const uint8* salt = reinterpret_cast<const uint8*>(kSalt.data());
  EXPECT_TRUE(ObtainKey(kPassword, salt, true, key, iv));
  AesExpandKey(key, roundKeys);
  // Zero padding up to the next multiple of 16, and none when already aligned: a 30-byte header
  // gets 2 bytes, a 32-byte one gets (16 - 0) % 16 = 0.
  std::string padded = header + std::string((16 - header.size() % 16) % 16, '\0');
  AesEncryptCbc(roundKeys, iv, reinterpret_cast<uint8*>(&padded[0]), padded.size() / 16);
  // The data after the padded header is left unencrypted.
  return kSalt + padded + data;
}

// The main header stays plain; it announces encrypted headers and encryption version 36.
std::string EncryptedMain() {
  return kSignature + Block(0x73, MAIN_ENCRYPTED_HEADERS | MAIN_HAS_ENCRYPT_VERSION,
                            U16(0) + U32(0) + U8(36));
}

TEST_F(ReaderTest, EncryptedHeadersWithTheRightPassword) {
  // The object is built only for the tables its construction sets up.
  BlockDecryptor tables;  // builds the AES tables
  (void)tables;
  Entry cmt;
  cmt.name = "CMT";
  cmt.host = 0;
  cmt.attributes = 0;
  cmt.packed = cmt.unpacked = 8;
  cmt.crc = Crc32("Script=1");
  Entry file;
  file.name = "secret/name.txt";
  file.packed = file.unpacked = 3;
  file.crc = Crc32("abc");
  std::string bytes = EncryptedMain() + Encrypted(Block(0x7a, 0, EntryBody(cmt)), "Script=1") +
                      Encrypted(Block(0x74, 0, EntryBody(file)), "abc") +
                      Encrypted(EndBlock());
  // The password comes from the options before Open, so the reader never needs to ask for one.
  strcpy(options_.Password, kPassword);
  ASSERT_TRUE(Open(bytes));
  EXPECT_TRUE(reader_->EncryptedHeaders);
  EXPECT_TRUE(reader_->HasComment);
  ByteArray comment;
  ASSERT_TRUE(LoadComment(*reader_, comment));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment.Data()), comment.Size()), "Script=1");
  EXPECT_GT(reader_->FindBlockOfType(BLOCK_FILE), 0);
  EXPECT_STREQ(reader_->FileHead.Name, "secret\\name.txt");
  // The next block starts after the salt, the padded header and the data.
  size_t header = 7 + EntryBody(file).size();
  // Example: a 45-byte header pads to 48, giving 8 + 48 + 3 = 59 bytes from block start to next
  // block.
  EXPECT_EQ(reader_->NextBlockStart - reader_->BlockStart,
            int64(8 + (header + 15) / 16 * 16 + 3));
  reader_->SkipToNextBlock();
  EXPECT_GT(reader_->ReadNextHeader(), 0);
  EXPECT_EQ(reader_->CurrentType, BLOCK_END);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(CurrentExitCode(), 0);
  // No password question reached the shell, since options_.Password already matched.
  EXPECT_TRUE(shell_.passwordAsked.empty());
}

TEST_F(ReaderTest, EncryptedEndBlockWithAZeroTail) {
  BlockDecryptor tables;
  (void)tables;
  // Find a cipher block whose last 7 bytes are zero and that decrypts to an end block with
  // END_ZERO_TAIL (its checksum will not match): such a block is accepted.
  uint8 key[16], iv[16], roundKeys[11][16];
  ASSERT_TRUE(ObtainKey(kPassword, reinterpret_cast<const uint8*>(kSalt.data()), true, key, iv));
  // Decryption round keys, used to see what each candidate cipher block turns into.
  AesExpandDecryptKey(key, roundKeys);
  std::string zeroTail, plainTail;
  // The search stops as soon as both kinds have been found.
  for (uint32 seed = 1; seed < 1000000 && (zeroTail.empty() || plainTail.empty()); seed++) {
    // Only the first 9 bytes vary; bytes 9 to 15 stay zero, giving the 7-byte zero tail.
    uint8 cipher[16] = {}, plain[16];
    for (int i = 0; i < 9; i++) cipher[i] = uint8((seed * 2654435761u) >> (i * 3));
    AesDecryptBlock(roundKeys, cipher, plain);
    // XOR with the IV completes CBC decryption of the first block.
    for (int i = 0; i < 16; i++) plain[i] ^= iv[i];
    // The file ends after this block, so whatever size it claims, nothing more is read.
    if (plain[2] != 0x7b || (plain[5] | plain[6] << 8) < 7) continue;
    std::string block(reinterpret_cast<const char*>(cipher), 16);
    // One candidate with END_ZERO_TAIL set and one without, so the same checksum mismatch can be
    // compared both ways.
    if ((plain[3] & END_ZERO_TAIL) && zeroTail.empty()) zeroTail = block;
    if (!(plain[3] & END_ZERO_TAIL) && plainTail.empty()) plainTail = block;
  }
  ASSERT_FALSE(zeroTail.empty());
  ASSERT_FALSE(plainTail.empty());
  strcpy(options_.Password, kPassword);

  // The archive ends after the salt and this single 16-byte block.
  ASSERT_TRUE(Open(EncryptedMain() + kSalt + zeroTail));
  EXPECT_GT(reader_->ReadNextHeader(), 0);
  EXPECT_EQ(reader_->CurrentType, BLOCK_END);
  // The accepted zero-tail block leaves the archive open and logs nothing.
  EXPECT_TRUE(reader_->IsOpen());
  EXPECT_TRUE(Errors().empty());

  // Without the flag the same mismatch is a wrong password.
  ASSERT_TRUE(Open(EncryptedMain() + kSalt + plainTail));
  // The candidate without the flag fails the read, closes the archive and sets exit code 3.
  EXPECT_EQ(reader_->ReadNextHeader(), 0);
  EXPECT_FALSE(reader_->IsOpen());
  EXPECT_EQ(CurrentExitCode(), 3);
}

}  // namespace
