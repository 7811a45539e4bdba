// zop lt, zop t and zop x on archives laid out the way other writers of the format lay
// them out: 64-bit sizes on small files, all four extended times, headers with trailing
// bytes, old and unknown block types, both Unicode name forms, every host system, old-style
// folders, sub-blocks around the files and a full end block.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "fsys/crc32.h"
#include "pack/header_builder.h"
#include "tests/support/compressed_block.h"
#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/lz_test_bits.h"

namespace {

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

const uint32_t kTime = MakeDosTime(2021, 6, 15, 10, 20, 30);

EntrySpec File(const std::string& name, uint32_t attributes = 0x20) {
  EntrySpec e = EntrySpec::File(name);
  e.Attributes = attributes;
  e.ModTime = kTime;
  e.UnpackVersion = 29;
  return e;
}

Bytes Image(std::vector<Bytes> blocks, uint16_t mainFlags = 0) {
  ArchiveImage image;
  image.Main.Flags = mainFlags;
  image.Blocks = std::move(blocks);
  return image.Build();
}

class OtherWriterTest : public ::testing::Test {
 protected:
  std::string Write(const Bytes& image) {
    std::string path = dir_ / "other.zop";
    EXPECT_TRUE(WriteFileBytes(path, std::string(image.begin(), image.end())));
    return path;
  }
  // zop lt: entry lines keyed by name.
  std::map<std::string, std::vector<std::string>> List(const Bytes& image, ZopRun* run = nullptr) {
    ZopRun r = RunZop({"lt", Write(image)});
    std::map<std::string, std::vector<std::string>> entries;
    for (const std::string& line : SplitLines(r.out)) {
      std::vector<std::string> fields = SplitTabs(line);
      EXPECT_EQ(fields.size(), 9u) << line;
      if (!fields.empty()) entries[fields[0]] = fields;
    }
    if (run) *run = r;
    return entries;
  }
  ZopRun Test(const Bytes& image) { return RunZop({"t", Write(image)}); }
  ZopRun Extract(const Bytes& image) {
    RemoveTree(dir_ / "out");
    return RunZop({"x", "-y", "-o", dir_ / "out", Write(image)});
  }
  std::string Out(const std::string& rel) const {
    std::string bytes;
    if (!ReadFileBytes(dir_ / ("out/" + rel), bytes)) return "<missing>";
    return bytes;
  }
  bool IsFolder(const std::string& rel) const {
    struct stat st;
    return stat((dir_ / ("out/" + rel)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // Expects zop t and zop x to succeed and every file to hold its data.
  void ExpectExtracts(const Bytes& image, const std::map<std::string, std::string>& files) {
    ZopRun t = Test(image);
    EXPECT_EQ(t.exitCode, 0) << t.err;
    ZopRun x = Extract(image);
    EXPECT_EQ(x.exitCode, 0) << x.err;
    for (const auto& f : files) EXPECT_EQ(Out(f.first), f.second) << f.first;
  }
  TempDir dir_;
};

TEST_F(OtherWriterTest, LargeSizeFieldsOnSmallFiles) {
  EntrySpec large = File("large.txt");
  large.Flags |= FILE_LARGE;
  Bytes image = Image({StoredBlock(large, B("sixty-four bit sizes")), StoredBlock(File("b"), B("b"))});
  auto entries = List(image);
  ASSERT_EQ(entries.count("large.txt"), 1u);
  EXPECT_EQ(entries["large.txt"][1], "20");
  EXPECT_EQ(entries["large.txt"][2], "20");
  EXPECT_EQ(entries["large.txt"][6], "0100");
  ExpectExtracts(image, {{"large.txt", "sixty-four bit sizes"}, {"b", "b"}});
}

TEST_F(OtherWriterTest, AllFourExtendedTimes) {
  EntrySpec e = File("times.txt");
  e.Flags |= FILE_EXT_TIME;
  ExtTimeField times[4];
  times[0].Present = true;  // modification: 10:20:30 + 1 s, 3 remainder bytes
  times[0].AddSecond = true;
  times[0].Remainder = 0x123456;
  for (int i = 1; i < 4; i++) {
    times[i].Present = true;
    times[i].DosTime = MakeDosTime(2020 - i, 1 + i, 2 + i, 3, 4, 6);
    times[i].Remainder = 0x650000u * uint32_t(i);  // one remainder byte
    times[i].AddSecond = i == 2;
  }
  e.ExtTime = EncodeExtTime(times);
  ASSERT_EQ(e.ExtTime.size(), 2u + 3 + 3 * (4 + 1));
  EntrySpec after = File("after.txt");
  Bytes image = Image({StoredBlock(e, B("timed")), StoredBlock(after, B("next"))});
  auto entries = List(image);
  ASSERT_EQ(entries.count("times.txt"), 1u);
  EXPECT_EQ(entries["times.txt"][8], "2021-06-15T10:20:31");
  ExpectExtracts(image, {{"times.txt", "timed"}, {"after.txt", "next"}});
  struct tm local = {};
  local.tm_year = 121;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_min = 20;
  local.tm_sec = 31;
  local.tm_isdst = -1;
  struct stat st;
  ASSERT_EQ(stat((dir_ / "out/times.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, mktime(&local));
}

TEST_F(OtherWriterTest, TrailingBytesInHeaders) {
  // Covered by the checksum, and (FILE_CRC_PARSED_ONLY) not covered by it.
  EntrySpec covered = File("covered.txt");
  covered.Extra = B("future fields");
  EntrySpec uncovered = File("uncovered.txt");
  uncovered.Flags |= FILE_CRC_PARSED_ONLY;
  uncovered.Extra = B("not in the checksum");
  Bytes plain = uncovered.Build();
  uncovered.Common.CrcCoverage = plain.size() - uncovered.Extra.size();
  ArchiveImage image;
  image.Main.Extra = B("main extra");  // a main header longer than its fixed part
  image.Blocks = {StoredBlock(covered, B("one")), StoredBlock(uncovered, B("two"))};
  image.End.Extra = B("end extra");
  Bytes bytes = image.Build();
  auto entries = List(bytes);
  EXPECT_EQ(entries.count("covered.txt"), 1u);
  EXPECT_EQ(entries.count("uncovered.txt"), 1u);
  ExpectExtracts(bytes, {{"covered.txt", "one"}, {"uncovered.txt", "two"}});
}

TEST_F(OtherWriterTest, OldAndUnknownBlocksAreSteppedOver) {
  // An old comment block carries its text inside its header; the unknown types carry
  // data of their own only with BLOCK_ADDED_SIZE.
  GenericSpec oldComment = GenericSpec::OldComment({5, 0, 15, 0x30, 0x12, 0x34});
  PutText(oldComment.Body, "hello");
  GenericSpec withData;
  withData.BlockType = 0x7c;
  withData.Flags = BLOCK_ADDED_SIZE;
  withData.AddedSize = 9;
  withData.Body = B("hdr");
  Bytes withDataBlock = withData.Build();
  PutText(withDataBlock, "ninebytes");
  GenericSpec bare;
  bare.BlockType = 0x90;
  bare.Body = B("no data follows");
  Bytes image = Image({oldComment.Build(), StoredBlock(File("a.txt"), B("alpha")), withDataBlock,
                       StoredBlock(File("b.txt"), B("beta")), bare.Build(),
                       StoredBlock(File("c.txt"), B("gamma"))});
  auto entries = List(image);
  EXPECT_EQ(entries.size(), 3u);
  ExpectExtracts(image, {{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
}

TEST_F(OtherWriterTest, OldCommentBlockIgnoresTheAddedSizeFlag) {
  // The old comment block is no generic block: its extent is its header size, whatever
  // its flags say (its first bytes are the comment's sizes, not an added size).
  Bytes body = {5, 0, 15, 0x30, 0x12, 0x34};
  PutText(body, "hello");
  Bytes oldComment = FinishHeader(BLOCK_OLD_COMMENT, BLOCK_ADDED_SIZE, body);
  Bytes image = Image({oldComment, StoredBlock(File("a.txt"), B("alpha"))});
  auto entries = List(image);
  EXPECT_EQ(entries.count("a.txt"), 1u);
  ExpectExtracts(image, {{"a.txt", "alpha"}});
}

TEST_F(OtherWriterTest, UnicodeNamesInBothForms) {
  EntrySpec utf8 = File("");
  utf8.SetUtf8Name("dir/\xE6\x97\xA5\xE6\x9C\xAC.txt");  // two CJK characters
  EntrySpec packed = File("");
  packed.SetPackedName("caf\x82.txt", u"caf\u00e9\u0101.txt");
  EntrySpec folder = EntrySpec::Directory("dir");
  folder.ModTime = kTime;
  Bytes image = Image({StoredBlock(folder, {}), StoredBlock(utf8, B("utf8")),
                       StoredBlock(packed, B("packed"))});
  auto entries = List(image);
  EXPECT_EQ(entries.count("dir/\xE6\x97\xA5\xE6\x9C\xAC.txt"), 1u);
  EXPECT_EQ(entries.count("caf\xC3\xA9\xC4\x81.txt"), 1u);
  ExpectExtracts(image, {{"dir/\xE6\x97\xA5\xE6\x9C\xAC.txt", "utf8"},
                         {"caf\xC3\xA9\xC4\x81.txt", "packed"}});
}

TEST_F(OtherWriterTest, EveryHostSystem) {
  // Hosts 0-2 keep their attributes (read-only stays read-only), 3 and above get 0x20 on
  // extraction; 6 and above are already listed so.
  std::vector<Bytes> blocks;
  for (int host = 0; host <= 6; host++) {
    EntrySpec e = File("host" + std::to_string(host));
    e.HostSystem = uint8_t(host);
    e.Attributes = host >= 3 ? 0x8124 : 0x21;  // a Unix mode r--r--r-- for the others
    blocks.push_back(StoredBlock(e, B("h" + std::to_string(host))));
  }
  Bytes image = Image(blocks);
  auto entries = List(image);
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries["host2"][7], "00000021");
  EXPECT_EQ(entries["host6"][7], "00000020");
  std::map<std::string, std::string> files;
  for (int host = 0; host <= 6; host++) files["host" + std::to_string(host)] = "h" + std::to_string(host);
  ExpectExtracts(image, files);
  for (int host = 0; host <= 6; host++) {
    struct stat st;
    ASSERT_EQ(stat((dir_ / ("out/host" + std::to_string(host))).c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IWUSR) == 0, host <= 2) << "host " << host;
  }
}

TEST_F(OtherWriterTest, OldStyleFolders) {
  // Folders of old writers: attribute 0x10 and UnpackVersion below 20, no folder flags.
  EntrySpec folder = File("olddir", 0x10);
  folder.UnpackVersion = 15;
  EntrySpec inside = File("olddir\\f.txt");
  inside.UnpackVersion = 15;
  // With UnpackVersion 20 the attribute alone does not make a folder.
  EntrySpec notFolder = File("notdir", 0x10);
  notFolder.UnpackVersion = 20;
  Bytes image = Image({StoredBlock(folder, {}), StoredBlock(inside, B("in")),
                       StoredBlock(notFolder, B("file"))});
  auto entries = List(image);
  ASSERT_EQ(entries.count("olddir"), 1u);
  EXPECT_EQ(entries["olddir"][6], "00e0");
  EXPECT_EQ(entries["notdir"][6], "0000");
  ExpectExtracts(image, {{"olddir/f.txt", "in"}});
  EXPECT_TRUE(IsFolder("olddir"));
  EXPECT_FALSE(IsFolder("notdir"));
}

TEST_F(OtherWriterTest, SubBlocksAroundFilesAndALateComment) {
  EntrySpec stream = EntrySpec::SubBlock("STM");
  stream.SubData = B("\x05\x00:data");
  EntrySpec acl = EntrySpec::SubBlock("ACL");
  EntrySpec other = EntrySpec::SubBlock("XYZ");
  other.Flags |= FILE_SALT;  // SubData and a salt
  other.SubData = B("sub-data");
  EntrySpec comment = EntrySpec::SubBlock("CMT");
  Bytes image = Image({StoredBlock(acl, B("security")), StoredBlock(File("a.txt"), B("alpha")),
                       StoredBlock(stream, B("stream data")), StoredBlock(other, B("other")),
                       StoredBlock(comment, B("late comment")), StoredBlock(File("b.txt"), B("beta")),
                       StoredBlock(acl, B("trailing"))});
  auto entries = List(image);
  EXPECT_EQ(entries.size(), 2u);
  ExpectExtracts(image, {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  // A comment that does not follow the main header (sub-blocks aside) is no archive comment.
  ZopRun human = RunZop({"l", Write(image)});
  EXPECT_EQ(human.exitCode, 0);
  EXPECT_EQ(human.out.find("late comment"), std::string::npos) << human.out;
  // Behind another sub-block, it is.
  Bytes early = Image({StoredBlock(acl, B("security")), StoredBlock(comment, B("early comment")),
                       StoredBlock(File("a.txt"), B("alpha"))});
  human = RunZop({"l", Write(early)});
  EXPECT_EQ(human.exitCode, 0);
  EXPECT_NE(human.out.find("early comment"), std::string::npos) << human.out;
}

TEST_F(OtherWriterTest, FullEndBlockAndNoEndBlock) {
  ArchiveImage image;
  image.Blocks = {StoredBlock(File("a.txt"), B("alpha"))};
  image.End.Flags = END_DATA_CRC | END_VOLUME_NUMBER;
  image.End.ArchiveDataCrc = 0xDEADBEEF;  // not verified
  image.End.VolumeNumber = 0;
  Bytes bytes = image.Build();
  // Whatever follows the end block is not read.
  PutText(bytes, "garbage after the end block");
  auto entries = List(bytes);
  EXPECT_EQ(entries.size(), 1u);
  ExpectExtracts(bytes, {{"a.txt", "alpha"}});
  image.WithEnd = false;
  ExpectExtracts(image.Build(), {{"a.txt", "alpha"}});
}

TEST_F(OtherWriterTest, LabelsVersionsAndUnknownSizes) {
  EntrySpec label = File("DISK1", 0x08);
  label.HostSystem = 0;
  EntrySpec versioned = File("");
  versioned.SetVersionedName("v.txt", 2);
  versioned.ModTime = kTime;
  versioned.UnpackVersion = 29;
  EntrySpec unknown = File("unknown.txt");
  Bytes unknownBlock = StoredBlock(unknown, B("size unknown"));
  unknown.PackedSize = 12;
  unknown.UnpackedSize = 0xFFFFFFFF;
  unknown.DataCrc = ~CrcUpdate(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>("size unknown"), 12);
  Bytes image = Image({StoredBlock(label, B("labeldata")), StoredBlock(versioned, B("old version")),
                       StoredBlock(unknown, B("size unknown"), true),
                       StoredBlock(File("z.txt"), B("z"))});
  auto entries = List(image);
  ASSERT_EQ(entries.count("unknown.txt"), 1u);
  EXPECT_EQ(entries["unknown.txt"][1], "9223372032559808512");
  ExpectExtracts(image, {{"unknown.txt", "size unknown"}, {"z.txt", "z"}});
  EXPECT_EQ(Out("DISK1"), "<missing>");
  EXPECT_EQ(Out("v.txt;2"), "<missing>");
  EXPECT_EQ(Out("v.txt"), "<missing>");
}

// zop t and zop x name the fault in a compressed file's data after its CRC line; the exit
// code stays the CRC error's.
TEST_F(OtherWriterTest, DamagedCompressedDataNamesItsFault) {
  TestBits far;
  far.UniformTables();
  far.Literal('a');
  far.Match(0, 0, 2);  // from before the first byte
  far.EndOfFile(false);
  Bytes image = Image({CompressedBlock(File("far.bin"), far.Bytes(), "aaaa"),
                       StoredBlock(File("good.txt"), B("good"))});
  for (const ZopRun& run : {Test(image), Extract(image)}) {
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("zop: error: CRC failed in far.bin\n"
                           "zop: error: Damaged data in far.bin: match distance beyond the data\n"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(Out("far.bin"), "<missing>");
  EXPECT_EQ(Out("good.txt"), "good");
}

TEST_F(OtherWriterTest, DamagedDataAndHeadersGiveTheirCodes) {
  EntrySpec bad = File("bad.txt");
  Bytes badBlock = StoredBlock(bad, B("right"));
  badBlock[badBlock.size() - 1] ^= 1;  // data no longer matches its CRC
  Bytes image = Image({badBlock, StoredBlock(File("good.txt"), B("good"))});
  ZopRun t = Test(image);
  EXPECT_EQ(t.exitCode, 3);
  EXPECT_NE(t.err.find("CRC failed in bad.txt"), std::string::npos) << t.err;
  ZopRun x = Extract(image);
  EXPECT_EQ(x.exitCode, 3);
  EXPECT_EQ(Out("bad.txt"), "<missing>");
  EXPECT_EQ(Out("good.txt"), "good");

  // An unknown method is a warning; the rest is extracted.
  EntrySpec fix = File("m.bin");
  fix.Method = 0x33;
  fix.UnpackVersion = 20;
  fix.PackedSize = fix.UnpackedSize = 2;
  Bytes unknownMethod = StoredBlock(fix, B("xx"), true);
  Bytes image2 = Image({unknownMethod, StoredBlock(File("ok.txt"), B("ok"))});
  x = Extract(image2);
  EXPECT_EQ(x.exitCode, 1);
  EXPECT_NE(x.err.find("Unknown method in m.bin"), std::string::npos) << x.err;
  EXPECT_EQ(Out("ok.txt"), "ok");
}

// A file block written by hand: header CRC over the bytes after it, type 0x74, flags, a
// header size that need not fit the fields, then the body.
Bytes RawFileBlock(uint16_t flags, uint16_t headerSize, const Bytes& body) {
  Bytes h = {0, 0, 0x74, uint8_t(flags), uint8_t(flags >> 8), uint8_t(headerSize),
             uint8_t(headerSize >> 8)};
  h.insert(h.end(), body.begin(), body.end());
  uint32_t crc = ~CrcUpdate(0xFFFFFFFF, h.data() + 2, h.size() - 2);
  h[0] = uint8_t(crc);
  h[1] = uint8_t(crc >> 8);
  return h;
}

// The fixed fields of a stored file of no data, up to and with the name length.
Bytes FixedFields(uint16_t nameLength) {
  Bytes b(25, 0);
  b[8] = 2;              // host system
  b[17] = 29;            // unpack version
  b[18] = 0x30;          // stored
  b[19] = uint8_t(nameLength);
  b[20] = uint8_t(nameLength >> 8);
  b[21] = 0x20;          // attributes
  return b;
}

TEST_F(OtherWriterTest, FileHeaderWhoseFieldsRunPastItsSizeEndsTheReading) {
  // Such a header is damage, not an entry: no output of an empty or partial name, no
  // "Cannot create", exit code 3, and nothing after it is read.
  Bytes nameCut = FixedFields(20);
  for (char c : std::string("abcde")) nameCut.push_back(uint8_t(c));
  Bytes timesCut = FixedFields(1);
  timesCut.push_back('t');
  timesCut.push_back(0x00);  // extended-time flags 0xF000: three bytes of modification time
  timesCut.push_back(0xF0);  // that the header does not hold
  Bytes noName = FixedFields(0);
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"header size 37, name length 20", RawFileBlock(0, 37, nameCut)},
      {"extended times past the header", RawFileBlock(0x1000, uint16_t(7 + timesCut.size()), timesCut)},
      {"no name at all", RawFileBlock(0, uint16_t(7 + noName.size()), noName)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = Image({c.block, StoredBlock(File("after.txt"), B("after"))});
    for (const char* command : {"x", "t"}) {
      ZopRun r = command[0] == 'x' ? Extract(image) : Test(image);
      EXPECT_EQ(r.exitCode, 3) << command << ": " << r.err;
      EXPECT_NE(r.err.find("The file \"???\" header is corrupt"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Cannot create"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Out("after.txt"), "<missing>");
  }
}

}  // namespace

namespace {

TEST_F(OtherWriterTest, HugePackedSizeIsAnUnexpectedEndNotAnOverflow) {
  // A checksum-correct header whose 64-bit packed size lies far beyond the file: the data
  // that is there is extracted, then the archive ends early. The pre-allocation test must
  // not overflow on such a size.
  EntrySpec huge = File("huge.txt");
  huge.Flags |= FILE_LARGE;
  Bytes data = B("abc");
  huge.UnpackedSize = 3;
  huge.PackedSize = uint64_t(1) << 60;
  huge.DataCrc = ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
  Bytes image = Image({StoredBlock(huge, data, true)});
  ZopRun x = Extract(image);
  EXPECT_EQ(x.exitCode, 1) << x.err;
  EXPECT_NE(x.err.find("Unexpected end of archive"), std::string::npos) << x.err;
  EXPECT_EQ(Out("huge.txt"), "abc");
}

}  // namespace

namespace {

// The main header of an old writer with its comment embedded: the checksum covers the
// 13-byte fixed part only, and the archive shows no comment.
Bytes OldCommentImage(uint16_t extraFlags) {
  Bytes commentBody = {5, 0, 15, 0x30, 0x12, 0x34};
  PutText(commentBody, "hello");
  ArchiveImage image;
  image.Main.Flags = uint16_t(MAIN_OLD_COMMENT | extraFlags);
  image.Main.Extra = FinishHeader(BLOCK_OLD_COMMENT, 0, commentBody);
  image.Main.Common.CrcCoverage = kMainHeaderSize;
  image.Blocks = {StoredBlock(File("a.txt"), B("alpha"))};
  return image.Build();
}

TEST_F(OtherWriterTest, MainHeaderWithAnEmbeddedOldComment) {
  // Also with MAIN_HAS_ENCRYPT_VERSION: the byte after the fixed part is the comment's.
  for (uint16_t extra : {uint16_t(0), MAIN_HAS_ENCRYPT_VERSION}) {
    Bytes image = OldCommentImage(extra);
    ZopRun human = RunZop({"l", Write(image)});
    EXPECT_EQ(human.exitCode, 0) << extra << ": " << human.err;
    EXPECT_EQ(human.err.find("header is corrupt"), std::string::npos) << human.err;
    EXPECT_EQ(human.out.find("hello"), std::string::npos) << human.out;
    EXPECT_NE(human.out.find("a.txt"), std::string::npos) << human.out;
    ExpectExtracts(image, {{"a.txt", "alpha"}});
  }
}

TEST_F(OtherWriterTest, EncryptedHeadersCutInsideTheLastEntry) {
  ASSERT_EQ(mkdir((dir_ / "src").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(dir_ / "src/a.txt", "first file"));
  ASSERT_TRUE(WriteFileBytes(dir_ / "src/b.bin", std::string(4000, 'b')));
  ZopRunOptions in;
  in.cwd = dir_ / "src";
  ZopRun made = RunZop({"a", "-m0", "-hp", "secret", dir_ / "enc.zop", "a.txt", "b.bin"}, in);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(dir_ / "enc.zop", bytes));
  ZopRun whole = RunZop({"lt", "-p", "secret", dir_ / "enc.zop"});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(SplitLines(whole.out).size(), 2u);
  // Cut in the middle of b.bin's data: the listing says so, as it does for plain headers.
  ASSERT_TRUE(WriteFileBytes(dir_ / "cut.zop", bytes.substr(0, bytes.size() - 2000)));
  ZopRun cut = RunZop({"lt", "-p", "secret", dir_ / "cut.zop"});
  EXPECT_EQ(cut.exitCode, 1) << cut.err;
  EXPECT_NE(cut.err.find("Unexpected end of archive"), std::string::npos) << cut.err;
  ZopRun test = RunZop({"t", "-p", "secret", dir_ / "cut.zop"});
  EXPECT_EQ(test.exitCode, 3) << test.err;
}

}  // namespace

namespace {

TEST_F(OtherWriterTest, PackedNameWithAnEmptyNarrowPart) {
  // A writer that keeps no narrow form: the field starts with the zero byte.
  EntrySpec e = File("");
  e.SetPackedName("", u"\u00fcber.txt");
  Bytes image = Image({StoredBlock(e, B("wide only"))});
  auto entries = List(image);
  EXPECT_EQ(entries.count("\xC3\xBC" "ber.txt"), 1u);
  ExpectExtracts(image, {{"\xC3\xBC" "ber.txt", "wide only"}});
}

}  // namespace
