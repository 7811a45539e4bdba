// ArchiveWriter: archives written from trees on disk, read back by a small parser written
// here from the format (not the project's reader), so that a mistake shared by writer and
// reader cannot hide.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/unicode_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/utc_time.h"

namespace {

using testdata::BitCrc;
using testdata::Utc;

uint32_t U16(const Bytes& b, size_t at) { return Get16(b, at); }
uint32_t U32(const Bytes& b, size_t at) { return Get32(b, at); }

// One file header (type 0x74) or sub-block (type 0x7a) plus the data after it. Packed and Unpacked
// join the low 32 bits from offsets 7 and 11 with the high 32 bits from offsets 32 and 36 when
// flag 0x0100 is set.
struct Parsed {
  uint8_t Type = 0;
  uint16_t Flags = 0;
  uint64_t Packed = 0, Unpacked = 0;
  uint8_t Host = 0;
  uint32_t Crc = 0, ModTime = 0, Attributes = 0;
  uint8_t Version = 0, Method = 0;
  Bytes NameField;
  int ModNibble = 0;          // the modification nibble of the extended times, 0 if none
  // The 24-bit fraction of the second, built from 0 to 3 stored bytes. Missing bytes are the low
  // ones, so a single stored byte 0x4C gives 0x4C0000.
  uint32_t ModRemainder = 0;
  Bytes Data;
  std::string Name() const { return std::string(NameField.begin(), NameField.end()); }
};

// Parses a whole archive file: signature, main header, sub-blocks and files, end block
// at the very end. Every header checksum must match.
::testing::AssertionResult ParseArchive(const Bytes& image, uint16_t& mainFlags,
                                        std::vector<Parsed>& blocks) {
  // Cleared so the caller sees only this image's entries. mainFlags is written only when a main
  // header is found.
  blocks.clear();
  const Bytes sig = {'Z', 'o', 'p', '!', 0x1A, 0x07, 0x00};
  if (image.size() < 7 || !std::equal(sig.begin(), sig.end(), image.begin()))
    return ::testing::AssertionFailure() << "no signature";
  size_t pos = 7;
  bool sawEnd = false;
  while (pos < image.size()) {
    if (sawEnd) return ::testing::AssertionFailure() << "bytes after the end block";
    // Seven bytes is the common prefix: a 16-bit checksum, the type byte, 16-bit flags and a
    // 16-bit size. HeaderSize at offset 5 counts the whole header including that prefix, so a size
    // below 7, or one running past the image, fails.
    if (image.size() - pos < 7) return ::testing::AssertionFailure() << "short header at " << pos;
    uint32_t size = U16(image, pos + 5);
    if (size < 7 || pos + size > image.size())
      return ::testing::AssertionFailure() << "bad HeaderSize at " << pos;
    Bytes header(image.begin() + pos, image.begin() + pos + size);
    // The checksum covers everything after itself, from header offset 2 to the end. Only the low
    // 16 bits of BitCrc are stored.
    uint16_t crc = (uint16_t)BitCrc(header.data() + 2, size - 2);
    if (crc != U16(header, 0)) return ::testing::AssertionFailure() << "checksum at " << pos;
    uint8_t type = header[2];
    uint16_t flags = (uint16_t)U16(header, 3);
    pos += size;
    // A main header after any file or sub-block fails. It carries no data, so parsing goes on
    // right after it.
    if (type == 0x73) {
      if (!blocks.empty()) return ::testing::AssertionFailure() << "second main header";
      mainFlags = flags;
      continue;
    }
    // Any byte after the end block fails on the next pass, at the check at the top of the loop.
    if (type == 0x7b) {
      sawEnd = true;
      continue;
    }
    // Only file headers and sub-blocks share the layout parsed below; any other type fails.
    if (type != 0x74 && type != 0x7a) return ::testing::AssertionFailure() << "type " << (int)type;
    Parsed p;
    p.Type = type;
    p.Flags = flags;
    p.Packed = U32(header, 7);
    p.Unpacked = U32(header, 11);
    p.Host = header[15];
    p.Crc = U32(header, 16);
    p.ModTime = U32(header, 20);
    p.Version = header[24];
    p.Method = header[25];
    uint32_t nameLength = U16(header, 26);
    p.Attributes = U32(header, 28);
    // The name starts at offset 32, or at 40 when flag 0x0100 adds the two high 32-bit halves.
    size_t at = 32;
    if (flags & 0x0100) {
      p.Packed |= (uint64_t)U32(header, 32) << 32;
      p.Unpacked |= (uint64_t)U32(header, 36) << 32;
      at = 40;
    }
    if (at + nameLength > size) return ::testing::AssertionFailure() << "name past header";
    p.NameField.assign(header.begin() + at, header.begin() + at + nameLength);
    at += nameLength;
    // The extended-time field is 16 bits; its top nibble describes the modification time. Bit 8
    // marks it present, bit 4 goes with an odd second (see the table test), and the low two bits
    // count the fraction bytes that follow.
    if (flags & 0x1000) {
      uint32_t extFlags = U16(header, at);
      at += 2;
      int nibble = extFlags >> 12;
      if (nibble & 8) {
        p.ModNibble = nibble;
        int count = nibble & 3;
        // Bytes fill the 24-bit value from the top down. With count 3 the shifts are 0, 8 and 16,
        // so 0x40 0x4B 0x4C gives 0x4C4B40 = 5000000; with count 1 the single byte lands at shift
        // 16.
        for (int j = 0; j < count; j++) p.ModRemainder |= (uint32_t)header[at++] << ((j + 3 - count) * 8);
      }
      // The other three nibbles would describe other times, and the writer is expected to store
      // only the modification time.
      if (extFlags & 0x0FFF) return ::testing::AssertionFailure() << "times besides modification";
    }
    // Every header byte must be accounted for, so an extra trailing field written into a header
    // fails here.
    if (at != size) return ::testing::AssertionFailure() << "header has " << size - at << " unparsed bytes";
    // File data follows its header directly and is Packed bytes long.
    if (pos + p.Packed > image.size()) return ::testing::AssertionFailure() << "data past the file";
    p.Data.assign(image.begin() + pos, image.begin() + pos + p.Packed);
    pos += p.Packed;
    blocks.push_back(p);
  }
  if (!sawEnd) return ::testing::AssertionFailure() << "no end block";
  return ::testing::AssertionSuccess();
}

// A failed read is reported without stopping the test and yields empty bytes, which ParseArchive
// then rejects for having no signature.
Bytes ReadAll(const std::string& path) {
  std::string text;
  EXPECT_TRUE(ReadFileBytes(path, text)) << path;
  return Bytes(text.begin(), text.end());
}

// Sets both the access and the modification time. AT_SYMLINK_NOFOLLOW gives a link path its own
// times rather than its target's.
void SetTime(const std::string& path, time_t sec, long nsec) {
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// MS-DOS packing puts years since 1980 from bit 25, the month from bit 21, the day from 16, the
// hour from 11 and the minute from 5, with seconds halved in the low five bits. So
// Dos(2021,3,4,5,6,7) equals Dos(2021,3,4,5,6,6).
uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
  return (uint32_t)(y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2;
}

class WriterTest : public ::testing::Test {
 protected:
  // TZ is set once for the suite so that times made with Utc and the MS-DOS fields expected from
  // them agree whatever the host's zone.
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // Each call makes a fresh writer, but events_ is shared, so messages and progress pile up across
  // the calls in one test. The return value is the exit code the tests check: 0, 1 for a warning,
  // and 6 and 9 for the open and create errors.
  int Write(const std::string& archive, const std::vector<std::string>& paths,
            WriterOptions options = WriterOptions()) {
    ArchiveWriter writer(options, &events_);
    return writer.Write(archive, paths);
  }

  // A parse failure is reported without stopping the test, and the blocks parsed so far are still
  // returned.
  std::vector<Parsed> Entries(const std::string& archive, uint16_t* flags = nullptr) {
    uint16_t mainFlags = 0;
    std::vector<Parsed> blocks;
    EXPECT_TRUE(ParseArchive(ReadAll(archive), mainFlags, blocks));
    if (flags) *flags = mainFlags;
    return blocks;
  }

  static std::vector<std::string> Names(const std::vector<Parsed>& blocks) {
    std::vector<std::string> names;
    for (const Parsed& p : blocks) names.push_back(p.Name());
    return names;
  }

  // Progress keeps only the last pair, which is enough to check that it ends with done equal to
  // total.
  struct Events : WriterEvents {
    void Message(const std::string& text) override { messages.push_back(text); }
    void Progress(const std::string&, uint64_t done, uint64_t total) override {
      lastDone = done, lastTotal = total;
    }
    std::vector<std::string> messages;
    uint64_t lastDone = 0, lastTotal = 0;
  } events_;
  TempDir tmp_;
};

TEST_F(WriterTest, TreeEntriesInOrderWithTheirFields) {
  const std::string dir = tmp_ / "dir";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/emptydir").c_str(), 0755), 0);
  std::string big(3 * 1024 * 1024 + 17, '\0');  // more than one read chunk
  // The byte pattern shifts every 4096 bytes, so chunks differ; a chunk written twice or out of
  // order would change the data and its CRC.
  for (size_t k = 0; k < big.size(); k++) big[k] = (char)(k * 7 + k / 4096);
  ASSERT_TRUE(WriteFileBytes(dir + "/a.txt", "hello"));
  ASSERT_TRUE(WriteFileBytes(dir + "/empty.bin", ""));
  ASSERT_TRUE(WriteFileBytes(dir + "/ro.txt", "read only"));
  ASSERT_TRUE(WriteFileBytes(dir + "/sub/big.bin", big));
  ASSERT_TRUE(WriteFileBytes(dir + "/Café.txt", "latin"));
  ASSERT_TRUE(WriteFileBytes(dir + "/Привет.txt", "cyrillic"));
  ASSERT_EQ(chmod((dir + "/ro.txt").c_str(), 0444), 0);
  SetTime(dir + "/a.txt", Utc(2021, 3, 4, 5, 6, 7), 123456700);  // odd second + remainder
  SetTime(dir + "/empty.bin", Utc(1985, 1, 1, 0, 0, 0), 0);      // exact in MS-DOS form
  SetTime(dir + "/ro.txt", Utc(2100, 2, 28, 23, 59, 58), 500000000);
  SetTime(dir + "/sub/big.bin", Utc(1970, 1, 2, 0, 0, 0), 0);    // before 1980: clamped

  const std::string archive = tmp_ / "out.zop";
  ASSERT_EQ(Write(archive, {dir}), 0);
  EXPECT_TRUE(events_.messages.empty());
  EXPECT_EQ(events_.lastDone, events_.lastTotal);
  // The total is the sum of the file sizes: big, plus "hello" 5, "read only" 9, "latin" 5 and
  // "cyrillic" 8. Folders and the empty file add nothing.
  EXPECT_EQ(events_.lastTotal, big.size() + 5 + 9 + 5 + 8);

  uint16_t mainFlags;
  std::vector<Parsed> e = Entries(archive, &mainFlags);
  EXPECT_EQ(mainFlags, 0);
  StoredName cafe, privet;
  ASSERT_EQ(MakeStoredName("dir\\Café.txt", cafe), NameError::None);
  ASSERT_EQ(MakeStoredName("dir\\Привет.txt", privet), NameError::None);
  // Expected order: each folder, then its contents, with siblings in byte order. "Café" comes
  // before "a.txt" since 'C' is 0x43, "empty.bin" before "emptydir" since '.' is below 'd', and
  // the UTF-8 "Привет" last.
  std::vector<std::string> expected = {"dir",
                                       std::string(cafe.Field.begin(), cafe.Field.end()),
                                       "dir\\a.txt",
                                       "dir\\empty.bin",
                                       "dir\\emptydir",
                                       "dir\\ro.txt",
                                       "dir\\sub",
                                       "dir\\sub\\big.bin",
                                       "dir\\Привет.txt"};
  ASSERT_EQ(Names(e), expected);
  EXPECT_NE(cafe.Field[8], 0);  // "dir\Caf" + OEM byte, then the zero before the packed form
  // The narrow part "dir\Caf\x82.txt" is 12 bytes, so the separating zero sits at index 12.
  EXPECT_EQ(cafe.Field[12], 0);

  std::string contents[] = {"", "latin", "hello", "", "", "read only", "", big, "cyrillic"};
  bool isDir[] = {true, false, false, false, true, false, true, false, false};
  for (size_t k = 0; k < e.size(); k++) {
    SCOPED_TRACE(expected[k]);
    const Parsed& p = e[k];
    EXPECT_EQ(p.Type, 0x74);
    EXPECT_EQ(p.Host, 2);
    EXPECT_EQ(p.Method, 0x30);
    EXPECT_EQ(p.Version, 20);
    // A folder is marked by all three bits of 0x00E0 together.
    EXPECT_EQ((p.Flags & 0x00E0) == 0x00E0, isDir[k]);
    EXPECT_EQ(p.Flags & 0x0100, 0);  // no FILE_LARGE for small sizes
    EXPECT_EQ((p.Flags & 0x0200) != 0, k == 1 || k == 8);  // FILE_UNICODE_NAME
    // MS-DOS attributes: 0x10 for a folder, 0x20 for archive, plus 0x01 read-only for ro.txt at
    // index 5.
    EXPECT_EQ(p.Attributes, isDir[k] ? 0x10u : k == 5 ? 0x21u : 0x20u);
    EXPECT_EQ(p.Unpacked, contents[k].size());
    // Packed equals Unpacked because method 0x30 stores the data as is.
    EXPECT_EQ(p.Packed, contents[k].size());
    EXPECT_EQ(std::string(p.Data.begin(), p.Data.end()), contents[k]);
    EXPECT_EQ(p.Crc, BitCrc((const uint8_t*)contents[k].data(), contents[k].size()));
  }
  // Times: MS-DOS value plus the extended modification time where it loses something.
  EXPECT_EQ(e[2].ModTime, Dos(2021, 3, 4, 5, 6, 6));
  EXPECT_EQ(e[2].ModNibble, 0x8 | 0x4 | 3);
  EXPECT_EQ(e[2].ModRemainder, 1234567u);
  EXPECT_EQ(e[3].ModTime, Dos(1985, 1, 1, 0, 0, 0));
  EXPECT_EQ(e[3].Flags & 0x1000, 0);
  EXPECT_EQ(e[5].ModTime, Dos(2100, 2, 28, 23, 59, 58));
  EXPECT_EQ(e[5].ModNibble, 0x8 | 3);  // 5000000 = 0x4C4B40 needs all three bytes
  EXPECT_EQ(e[5].ModRemainder, 5000000u);
  // big.bin dates from 1970, so it gets the first MS-DOS second and no extended time.
  EXPECT_EQ(e[7].ModTime, Dos(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(e[7].Flags & 0x1000, 0);
}

TEST_F(WriterTest, CommentSubBlockFollowsTheMainHeader) {
  ASSERT_TRUE(WriteFileBytes(tmp_ / "f.txt", "x"));
  struct Case {
    const char* what;
    std::string text;
    uint32_t subFlags;
    Bytes data;
  } cases[] = {
      {"ASCII script", "Path=C:\\App\r\nSilent=1\r\n", 0,
       Bytes({'P', 'a', 't', 'h', '=', 'C', ':', '\\', 'A', 'p', 'p', '\r', '\n', 'S', 'i', 'l',
              'e', 'n', 't', '=', '1', '\r', '\n'})},
      {"UTF-8 text becomes UTF-16LE", "T=Жx😀", 1,
       Bytes({'T', 0, '=', 0, 0x16, 0x04, 'x', 0, 0x3D, 0xD8, 0x00, 0xDE})},
      {"not UTF-8: stored as given", "T=\xE9t\xE9", 0, Bytes({'T', '=', 0xE9, 't', 0xE9})},
      {"empty comment", "", 0, Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriterOptions options;
    options.HasComment = true;
    options.Comment = c.text;
    // The same archive path is rewritten in each case, so each case reads only its own output.
    const std::string archive = tmp_ / "c.zop";
    ASSERT_EQ(Write(archive, {tmp_ / "f.txt"}, options), 0);
    std::vector<Parsed> e = Entries(archive);
    ASSERT_EQ(e.size(), 2u);
    // The comment sub-block comes before any file and is named "CMT".
    EXPECT_EQ(e[0].Type, 0x7a);
    EXPECT_EQ(e[0].Name(), "CMT");
    EXPECT_EQ(e[0].Attributes, c.subFlags);
    EXPECT_EQ(e[0].Method, 0x30);
    EXPECT_EQ(e[0].Data, c.data);
    EXPECT_EQ(e[0].Unpacked, c.data.size());
    EXPECT_EQ(e[0].Crc, BitCrc(c.data.data(), c.data.size()));
    EXPECT_EQ(e[1].Name(), "f.txt");
  }
}

TEST_F(WriterTest, ReplacesAnArchiveAndNeverStoresItself) {
  const std::string dir = tmp_ / "d";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(dir + "/a", "1"));
  const std::string archive = dir + "/self.zop";
  ASSERT_TRUE(WriteFileBytes(archive, "an old archive that is replaced"));
  ASSERT_EQ(Write(archive, {dir}), 0);
  // The old bytes at self.zop are not an archive, yet writing replaces them, and the archive's own
  // path inside the tree is not stored.
  EXPECT_EQ(Names(Entries(archive)), std::vector<std::string>({"d", "d\\a"}));
  // Again, now that the archive is a real one inside the tree.
  ASSERT_TRUE(WriteFileBytes(dir + "/b", "2"));
  ASSERT_EQ(Write(archive, {dir}), 0);
  EXPECT_EQ(Names(Entries(archive)), std::vector<std::string>({"d", "d\\a", "d\\b"}));
  // Named on the command line itself: skipped with a warning.
  EXPECT_EQ(Write(archive, {archive, dir + "/a"}), 1);
  // Only "a" is stored, named relative to its parent folder; exit code 1 reports the skipped
  // archive path.
  EXPECT_EQ(Names(Entries(archive)), std::vector<std::string>({"a"}));
  // No temporary file is left behind.
  int count = 0;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* ent = readdir(d)) count += strcmp(ent->d_name, ".") && strcmp(ent->d_name, "..");
  closedir(d);
  // The folder holds a, b and self.zop; a leftover temporary file would make this 4.
  EXPECT_EQ(count, 3);
  struct stat st;
  // The new archive gets the usual mode of a new file, not a private one.
  ASSERT_EQ(stat(archive.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and restored at once.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(WriterTest, NamesRelativeToTheParentOfEachPath) {
  ASSERT_EQ(mkdir((tmp_ / "top").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tmp_ / "top/in").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(tmp_ / "top/in/f", "f"));
  ASSERT_TRUE(WriteFileBytes(tmp_ / "g", "g"));
  const std::string archive = tmp_ / "n.zop";
  // A trailing slash, "." and a folder given twice (once inside another) are all fine.
  ASSERT_EQ(Write(archive, {tmp_ / "top/in/", tmp_ / "g", tmp_ / "top/in/."}), 0);
  // "top/in/." adds nothing: the folder already stored as "in" is not stored twice.
  EXPECT_EQ(Names(Entries(archive)), std::vector<std::string>({"in", "in\\f", "g"}));
  ASSERT_EQ(Write(archive, {tmp_ / "top", tmp_ / "top/in/f"}), 0);
  // A path given on its own is named from its own parent, so top/in/f appears again as "f" even
  // though it is also stored as top\in\f.
  EXPECT_EQ(Names(Entries(archive)), std::vector<std::string>({"top", "top\\in", "top\\in\\f", "f"}));
}

TEST_F(WriterTest, SkipsWhatCannotBeStoredSafely) {
  const std::string dir = tmp_ / "s";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/real").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(dir + "/real/file", "data"));
  ASSERT_TRUE(WriteFileBytes(dir + "/..\\..\\evil", "x"));  // "\" would add folders
  ASSERT_TRUE(WriteFileBytes(dir + "/bad\xff", "x"));       // not UTF-8
  ASSERT_EQ(symlink("real/file", (dir + "/link-file").c_str()), 0);
  ASSERT_EQ(symlink("real", (dir + "/link-dir").c_str()), 0);
  ASSERT_EQ(symlink(".", (dir + "/real/loop").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir + "/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);

  const std::string archive = tmp_ / "s.zop";
  EXPECT_EQ(Write(archive, {dir}), 1);  // a warning: something was skipped
  std::vector<Parsed> e = Entries(archive);
  // Only the link to a file is stored, holding its target's data. The folder link, the loop, the
  // dangling link, the FIFO and the two bad names are skipped with one message each, six in all.
  EXPECT_EQ(Names(e), std::vector<std::string>({"s", "s\\link-file", "s\\real", "s\\real\\file"}));
  EXPECT_EQ(std::string(e[1].Data.begin(), e[1].Data.end()), "data");  // the link's target
  EXPECT_EQ(events_.messages.size(), 6u);
}

TEST_F(WriterTest, ErrorCodes) {
  ASSERT_TRUE(WriteFileBytes(tmp_ / "ok", "ok"));
  // A path given that does not exist: open error, and an existing archive is kept.
  ASSERT_TRUE(WriteFileBytes(tmp_ / "a.zop", "old"));
  // A missing path gives 6, and the old archive stays untouched.
  EXPECT_EQ(Write(tmp_ / "a.zop", {tmp_ / "missing", tmp_ / "ok"}), 6);
  EXPECT_EQ(ReadAll(tmp_ / "a.zop"), Bytes({'o', 'l', 'd'}));
  // An archive that cannot be created leaves nothing behind.
  EXPECT_EQ(Write(tmp_ / "no/such/folder/a.zop", {tmp_ / "ok"}), 9);
  ASSERT_EQ(mkdir((tmp_ / "isdir.zop").c_str(), 0755), 0);
  EXPECT_EQ(Write(tmp_ / "isdir.zop", {tmp_ / "ok"}), 9);
  // Root can read files whatever their mode, so the unreadable-file case runs only for other
  // users.
  if (geteuid() != 0) {
    ASSERT_TRUE(WriteFileBytes(tmp_ / "secret", "s"));
    ASSERT_EQ(chmod((tmp_ / "secret").c_str(), 0), 0);
    EXPECT_EQ(Write(tmp_ / "b.zop", {tmp_ / "secret", tmp_ / "ok"}), 6);
    // An unreadable file also gives 6, but unlike a missing path the archive is still written with
    // the readable entries.
    EXPECT_EQ(Names(Entries(tmp_ / "b.zop")), std::vector<std::string>({"ok"}));
  }
}

TEST(StoredTimes, ConversionTable) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    const char* what;
    time_t sec;
    long nsec;
    uint32_t dos;
    // The extended-time field as stored: two flag bytes, then the fraction bytes. It is empty when
    // the MS-DOS time is exact or clamped. For "finest unit", 100 ns is one unit and the odd
    // second 9 is stored as 8 plus the 4 bit, giving 0xF0 then 01 00 00. Clamped times get no
    // field even when they have a fraction.
    Bytes ext;
  } cases[] = {
      {"even second", Utc(2000, 1, 1, 0, 0, 0), 0, Dos(2000, 1, 1, 0, 0, 0), {}},
      {"odd second", Utc(2000, 1, 1, 0, 0, 1), 0, Dos(2000, 1, 1, 0, 0, 0), {0x00, 0xC0}},
      {"tenths", Utc(1999, 12, 31, 23, 59, 58), 500000000, Dos(1999, 12, 31, 23, 59, 58),
       {0x00, 0xB0, 0x40, 0x4B, 0x4C}},
      {"finest unit", Utc(2038, 1, 19, 3, 14, 9), 100, Dos(2038, 1, 19, 3, 14, 8),
       {0x00, 0xF0, 0x01, 0x00, 0x00}},
      {"first MS-DOS second", Utc(1980, 1, 1, 0, 0, 0), 0, Dos(1980, 1, 1, 0, 0, 0), {}},
      {"before 1980: clamped", Utc(1979, 12, 31, 23, 59, 59), 999999900, Dos(1980, 1, 1, 0, 0, 0), {}},
      {"before 1601: clamped", -12000000000LL, 0, Dos(1980, 1, 1, 0, 0, 0), {}},
      {"last MS-DOS year", Utc(2107, 12, 31, 23, 59, 59), 0, Dos(2107, 12, 31, 23, 59, 58), {0x00, 0xC0}},
      {"after 2107: clamped", Utc(2108, 1, 1, 0, 0, 0), 0, Dos(2107, 12, 31, 23, 59, 58), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredTime t = MakeStoredTime(c.sec, c.nsec);
    EXPECT_EQ(t.DosTime, c.dos);
    EXPECT_EQ(t.ExtTime, c.ext);
  }
}

TEST(StoredAttributes, FromMode) {
  // Folders get 0x10 whatever their mode.
  EXPECT_EQ(AttributesFromMode(S_IFDIR | 0755), 0x10u);
  EXPECT_EQ(AttributesFromMode(S_IFDIR | 0555), 0x10u);  // folders never get read-only
  EXPECT_EQ(AttributesFromMode(S_IFREG | 0644), 0x20u);
  EXPECT_EQ(AttributesFromMode(S_IFREG | 0444), 0x21u);
  // Read-only is set only when owner, group and others all lack write permission; 0464 has group
  // write, so it stays 0x20.
  EXPECT_EQ(AttributesFromMode(S_IFREG | 0464), 0x20u);  // any write bit counts
}

}  // namespace
