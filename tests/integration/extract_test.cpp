// The extraction driver run in-process on archives built byte by byte: round trips, the
// replace answers, CRC failures, stop markers, exit codes and hostile names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fsys/crc32.h"
#include "fsys/filesys.h"
#include "pack/header_builder.h"
#include "tests/support/compressed_block.h"
#include "tests/support/extract_in_folder.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/lz_test_bits.h"

namespace {

// Turns a string into a byte vector for the builders below, keeping every char including embedded
// NULs.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Every file built here gets the same local DOS time, so the round-trip test can check the hour
// and second it reads back. Attributes default to 0x20; passing 0x21 gives the entry that the
// round-trip test expects to come out with no write bits.
EntrySpec FileEntry(const std::string& name, uint32_t attributes = 0x20) {
  EntrySpec e = EntrySpec::File(name);
  e.Attributes = attributes;
  e.ModTime = MakeDosTime(2021, 6, 15, 10, 20, 30);
  return e;
}

// Runs one extraction of `image` with the current folder set to `dest`; returns the exit code.
class Extraction {
 public:
  // Holds a reference to the TempDir, so an Extraction must not outlive the TempDir it was built
  // from.
  explicit Extraction(const TempDir& dir) : dir_(dir) {}
  int Run(const Bytes& image, StubShell& shell, bool testOnly = false,
          bool requireEndBlock = false) {
    // Each call overwrites the same archive.zop and extracts into the same dest folder, so a
    // second Run in one Extraction sees the output of the first.
    std::string archive = dir_ / "archive.zop";
    EXPECT_TRUE(WriteFileBytes(archive, std::string(image.begin(), image.end())));
    return ExtractInFolder(archive, dir_ / "dest", testOnly, requireEndBlock);
  }
  // The same, with how the run ended.
  ExtractionEnd RunToEnd(const Bytes& image) {
    std::string archive = dir_ / "archive.zop";
    EXPECT_TRUE(WriteFileBytes(archive, std::string(image.begin(), image.end())));
    return ExtractEndInFolder(archive, dir_ / "dest");
  }
  // Maps a path relative to the destination, "/"-separated, onto the temporary folder.
  std::string Dest(const std::string& rel) const { return dir_ / ("dest/" + rel); }
  std::string Read(const std::string& rel) const {
    std::string bytes;
    // The "<missing>" marker lets tests compare an absent file with EXPECT_EQ; a file that really
    // held that text would look the same.
    if (!ReadFileBytes(Dest(rel), bytes)) return "<missing>";
    return bytes;
  }

 private:
  const TempDir& dir_;
};

// Takes the blocks by value and moves them into the image; mainFlags goes into the main header,
// for example MAIN_SOLID in the solid test. Callers either Build() the image at once or first
// change fields such as WithEnd.
ArchiveImage Archive(std::vector<Bytes> blocks, uint16_t mainFlags = 0) {
  ArchiveImage image;
  image.Main.Flags = mainFlags;
  image.Blocks = std::move(blocks);
  return image;
}

TEST(Extract, StoredTreeRoundTripWithTimesAndAttributes) {
  TempDir dir;
  StubShell shell;
  EntrySpec folder = EntrySpec::Directory("docs");
  EntrySpec emptyFolder = EntrySpec::Directory("docs\\empty");
  emptyFolder.ModTime = MakeDosTime(2019, 1, 2, 3, 4, 6);
  EntrySpec readOnly = FileEntry("docs\\ro.txt", 0x21);
  // The empty folder comes last and holds no files, so nothing written after its entry can change
  // the 2019 time checked below.
  Bytes image = Archive({StoredBlock(folder, {}), StoredBlock(FileEntry("docs\\a.txt"), B("alpha")),
                         StoredBlock(readOnly, B("read only")),
                         StoredBlock(FileEntry("empty.bin"), {}),
                         StoredBlock(emptyFolder, {})})
                    .Build();
  Extraction run(dir);
  EXPECT_EQ(run.Run(image, shell), 0);
  EXPECT_EQ(run.Read("docs/a.txt"), "alpha");
  EXPECT_EQ(run.Read("docs/ro.txt"), "read only");
  EXPECT_EQ(run.Read("empty.bin"), "");
  struct stat st;
  ASSERT_EQ(stat(run.Dest("docs/ro.txt").c_str(), &st), 0);
  // 0222 is the write bit for owner, group and others; all three must be clear.
  EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only attribute restored";
  ASSERT_EQ(stat(run.Dest("docs/a.txt").c_str(), &st), 0);
  struct tm local;
  // The entry time is checked as local fields, so the stored time is compared after localtime_r
  // rather than as a raw epoch value.
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2021);
  EXPECT_EQ(local.tm_hour, 10);
  EXPECT_EQ(local.tm_sec, 30);
  // A folder gets its time when its entry is extracted (later files in it change it again).
  ASSERT_EQ(stat(run.Dest("docs/empty").c_str(), &st), 0);
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2019) << "folder time restored";
  EXPECT_EQ(shell.Errors().size(), 0u);
}

TEST(Extract, TestModeChecksWithoutWriting) {
  TempDir dir;
  StubShell shell;
  Bytes image = Archive({StoredBlock(FileEntry("a.txt"), B("alpha"))}).Build();
  Extraction run(dir);
  EXPECT_EQ(run.Run(image, shell, true), 0);
  EXPECT_FALSE(FileExists(run.Dest("a.txt")));
}

struct ReplaceCase {
  const char* label;
  char answer;
  const char* renameTo;
  const char* expectOld;     // content of "a.txt" afterwards
  const char* expectRenamed; // content of "sub/renamed.txt" (or null)
};

class ReplaceAnswers : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAnswers, ExistingFile) {
  const ReplaceCase& c = GetParam();
  TempDir dir;
  StubShell shell;
  Extraction run(dir);
  // The destination and its subfolder must exist before the run so that sub/a.txt is already there
  // and the replace question is asked.
  mkdir((dir / "dest").c_str(), 0755);
  mkdir(run.Dest("sub").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(run.Dest("sub/a.txt"), "old"));
  // Exactly one answer is queued, and the test asserts that exactly one question was asked.
  shell.replaceAnswers.push_back(c.answer);
  if (c.renameTo) shell.renameTo.push_back(c.renameTo);
  Bytes image = Archive({StoredBlock(FileEntry("sub\\a.txt"), B("new"))}).Build();
  int code = run.Run(image, shell);
  ASSERT_EQ(shell.replaceAsked.size(), 1u);
  EXPECT_EQ(run.Read("sub/a.txt"), c.expectOld);
  if (c.expectRenamed) {
    EXPECT_EQ(run.Read("sub/renamed.txt"), c.expectRenamed);
  }
  // Skipping the only file means nothing was extracted: a warning.
  EXPECT_EQ(code, c.answer == 'N' ? 1 : 0);
}

// The label becomes the test-name suffix, and gtest accepts only letters, digits and underscores
// there, which is why the rename case is spelled rename_bare.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceAnswers,
    ::testing::Values(ReplaceCase{"yes", 'Y', nullptr, "new", nullptr},
                      ReplaceCase{"no", 'N', nullptr, "old", nullptr},
                      ReplaceCase{"rename_bare", 'R', "renamed.txt", "old", "new"}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.label); });

TEST(Extract, ReplaceCancelEndsWithUserBreak) {
  TempDir dir;
  Extraction run(dir);
  mkdir((dir / "dest").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(run.Dest("a.txt"), "old"));
  Bytes image = Archive({StoredBlock(FileEntry("a.txt"), B("new")),
                         StoredBlock(FileEntry("b.txt"), B("next"))})
                    .Build();
  StubShell shell;
  shell.replaceAnswers.push_back('C');
  ExtractionEnd end = run.RunToEnd(image);
  EXPECT_TRUE(end.ended);
  // 255 is the code for a user break; the run ends at once rather than going on to b.txt.
  EXPECT_EQ(end.code, 255);
  EXPECT_EQ(run.Read("a.txt"), "old");
  EXPECT_EQ(run.Read("b.txt"), "<missing>") << "the run stops at the question";
  EXPECT_EQ(shell.Errors(), std::vector<std::string>{});
}

TEST(Extract, ReadOnlyExistingFileIsReplaced) {
  TempDir dir;
  StubShell shell;
  Extraction run(dir);
  mkdir((dir / "dest").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(run.Dest("a.txt"), "old"));
  // 0444 leaves the existing file without any write permission, yet a Yes answer must still put
  // "new" in its place.
  chmod(run.Dest("a.txt").c_str(), 0444);
  shell.replaceAnswers.push_back('Y');
  Bytes image = Archive({StoredBlock(FileEntry("a.txt"), B("new"))}).Build();
  EXPECT_EQ(run.Run(image, shell), 0);
  EXPECT_EQ(run.Read("a.txt"), "new");
}

TEST(Extract, FolderEntryReplacesFileOfThatName) {
  TempDir dir;
  StubShell shell;
  Extraction run(dir);
  mkdir((dir / "dest").c_str(), 0755);
  // A plain file named docs stands where the folder entry goes; one Yes answer both lets the
  // folder replace it and lets docs/x.txt be written inside.
  ASSERT_TRUE(WriteFileBytes(run.Dest("docs"), "a file"));
  shell.replaceAnswers.push_back('Y');
  Bytes image = Archive({StoredBlock(EntrySpec::Directory("docs"), {}),
                         StoredBlock(FileEntry("docs\\x.txt"), B("x"))})
                    .Build();
  EXPECT_EQ(run.Run(image, shell), 0);
  EXPECT_EQ(shell.replaceAsked.size(), 1u);
  EXPECT_EQ(run.Read("docs/x.txt"), "x");
}

TEST(Extract, CrcMismatchDeletesTheFile) {
  TempDir dir;
  StubShell shell;
  EntrySpec bad = FileEntry("bad.txt");
  Bytes data = B("payload");
  // Sizes and CRC are set by hand here; 0x12345678 does not match "payload", so the file fails its
  // check after being written.
  bad.PackedSize = bad.UnpackedSize = data.size();
  bad.DataCrc = 0x12345678;
  Bytes image = Archive({StoredBlock(bad, data, true), StoredBlock(FileEntry("good.txt"), B("ok"))}).Build();
  Extraction run(dir);
  // Exit code 3 marks a CRC failure, and the run still goes on to extract good.txt after deleting
  // bad.txt.
  EXPECT_EQ(run.Run(image, shell), 3);
  EXPECT_FALSE(FileExists(run.Dest("bad.txt")));
  EXPECT_EQ(run.Read("good.txt"), "ok");
  EXPECT_TRUE(shell.HasError("CRC failed in bad.txt"));
}

// The module's own archive always closes with an end block: one that ends before it was cut
// at a block boundary, and the run must not end as a success. Archives in general may end
// without one.
TEST(Extract, ArchiveCutAtABlockBoundary) {
  // endBlock decides whether the image closes with an end block; required asks the run to demand
  // one.
  struct Case {
    const char* what;
    bool endBlock, required;
    int exitCode;
  } cases[] = {
      {"end block, required", true, true, 0},
      {"no end block, required", false, true, 1},
      {"no end block, not required", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    StubShell shell;
    ArchiveImage image = Archive({StoredBlock(FileEntry("a.txt"), B("alpha"))});
    image.WithEnd = c.endBlock;
    Extraction run(dir);
    EXPECT_EQ(run.Run(image.Build(), shell, false, c.required), c.exitCode);
    EXPECT_EQ(run.Read("a.txt"), "alpha");
    // The message appears exactly when the exit code is not 0, that is only in the required case
    // with no end block; a.txt is extracted in every case.
    EXPECT_EQ(shell.HasError("Unexpected end of archive"), c.exitCode != 0);
  }
}

// A compressed file that fails its CRC and whose data the decoder found damaged gets a
// second error line with the fault; data that is only cut short names none. The same in a
// test run.
TEST(Extract, DamagedCompressedDataNamesTheFault) {
  TestBits table;  // a main code that over-fills
  // A prefix code can hold at most two codes of length 1, so giving length 1 to the first 299
  // symbols over-fills the main table.
  table.Tables([](int i) { return i < 299 ? 1u : TestBits::UniformLength(i); });
  TestBits far;  // a match from before the first byte
  far.UniformTables();
  far.Literal('a');
  far.Match(0, 0, 2);
  far.EndOfFile(false);
  TestBits sound;
  sound.UniformTables();
  for (char c : std::string("sound data")) sound.Literal(uint8_t(c));
  sound.EndOfFile(false);
  Bytes whole = sound.Bytes();
  // Keeps only the first 258 bytes of the sound stream, so whole must be at least that long; the
  // decoder finds no fault in what is kept, only too little of it.
  Bytes cut(whole.begin(), whole.begin() + 258);  // the table set and a few literals
  Bytes image = Archive({CompressedBlock(FileEntry("table.bin"), table.Bytes(), "table"),
                         CompressedBlock(FileEntry("far.bin"), far.Bytes(), "aaaa"),
                         CompressedBlock(FileEntry("cut.bin"), cut, "sound data"),
                         CompressedBlock(FileEntry("good.bin"), whole, "sound data")})
                    .Build();
  for (bool testOnly : {false, true}) {
    SCOPED_TRACE(testOnly);
    TempDir dir;
    StubShell shell;
    Extraction run(dir);
    // A test run gives the same exit code 3 and the same error lines as a real extraction.
    EXPECT_EQ(run.Run(image, shell, testOnly), 3);
    // cut.bin gets only the CRC line, with no second line naming a fault, because its data is
    // short rather than damaged.
    EXPECT_EQ(shell.Errors(), (std::vector<std::string>{
                                  "CRC failed in table.bin",
                                  "Damaged data in table.bin: bad Huffman table",
                                  "CRC failed in far.bin",
                                  "Damaged data in far.bin: match distance beyond the data",
                                  "CRC failed in cut.bin",
                              }));
    EXPECT_EQ(run.Read("table.bin"), "<missing>");
    EXPECT_EQ(run.Read("far.bin"), "<missing>");
    // good.bin holds the full sound stream, so it comes out whole in a real run; in a test run
    // nothing is written.
    EXPECT_EQ(run.Read("good.bin"), testOnly ? "<missing>" : "sound data");
  }
}

TEST(Extract, StopMarkersEndTheArchive) {
  struct Case {
    const char* label;
    Bytes marker;
  };
  GenericSpec old76;
  // A generic block with only its type set; the run must treat it as a stop marker just as it
  // treats the AV sub-block.
  old76.BlockType = 0x76;
  std::vector<Case> cases = {{"AV sub-block", StoredBlock(EntrySpec::SubBlock("AV"), B("sig"))},
                             {"type 0x76", old76.Build()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    StubShell shell;
    Bytes image = Archive({StoredBlock(FileEntry("first.txt"), B("1")), c.marker,
                           StoredBlock(FileEntry("second.txt"), B("2"))})
                      .Build();
    Extraction run(dir);
    // Meeting a stop marker ends the archive normally: code 0, first.txt written, second.txt never
    // reached.
    EXPECT_EQ(run.Run(image, shell), 0);
    EXPECT_EQ(run.Read("first.txt"), "1");
    EXPECT_FALSE(FileExists(run.Dest("second.txt")));
  }
}

TEST(Extract, EmptyArchiveIsAWarning) {
  TempDir dir;
  StubShell shell;
  Extraction run(dir);
  // An archive with no entries extracts nothing, which gives the warning code 1.
  EXPECT_EQ(run.Run(Archive({}).Build(), shell), 1);
}

TEST(Extract, OutputThatCannotBeCreatedIsACreateError) {
  // A plain file stands where the entries need a folder.
  TempDir dir;
  StubShell shell;
  Extraction run(dir);
  mkdir((dir / "dest").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(run.Dest("blocker"), "file"));
  Bytes image = Archive({StoredBlock(FileEntry("blocker\\x.txt"), B("x")),
                         StoredBlock(EntrySpec::Directory("blocker\\sub"), {}),
                         StoredBlock(FileEntry("ok.txt"), B("ok"))})
                    .Build();
  // Code 9 is the create error; both failures are reported, the existing blocker file keeps its
  // content, and the run goes on to ok.txt.
  EXPECT_EQ(run.Run(image, shell), 9);
  EXPECT_TRUE(shell.HasError("Cannot create blocker\\x.txt"));
  EXPECT_TRUE(shell.HasError("Cannot create folder blocker\\sub"));
  EXPECT_EQ(run.Read("blocker"), "file");
  EXPECT_EQ(run.Read("ok.txt"), "ok");
}

TEST(Extract, UnknownMethodIsSkippedWithAWarning) {
  TempDir dir;
  StubShell shell;
  EntrySpec odd = FileEntry("odd.bin");
  Bytes data = B("zzzz");
  odd.PackedSize = odd.UnpackedSize = data.size();
  // CRC-32 is started with all bits set and the result inverted, so the checksum matches the data
  // and the unknown method is the only fault.
  odd.DataCrc = ~CrcUpdate(0xFFFFFFFF, data.data(), data.size());
  odd.Method = 0x33;
  odd.UnpackVersion = 15;
  Bytes image = Archive({StoredBlock(odd, data, true), StoredBlock(FileEntry("ok.txt"), B("ok"))}).Build();
  Extraction run(dir);
  // An unknown method skips that one file with the warning code 1; later files are still
  // extracted.
  EXPECT_EQ(run.Run(image, shell), 1);
  EXPECT_TRUE(shell.HasError("Unknown method in odd.bin"));
  EXPECT_EQ(run.Read("ok.txt"), "ok");
}

TEST(Extract, SolidArchiveWhereOneFileIsRefused) {
  TempDir dir;
  StubShell shell;
  Extraction run(dir);
  mkdir((dir / "dest").c_str(), 0755);
  ASSERT_TRUE(WriteFileBytes(run.Dest("b.txt"), "keep"));
  // Refusing b.txt in a solid archive must not stop c.txt from coming out right; since other files
  // were extracted, the code stays 0, unlike the single-file No case.
  shell.replaceAnswers.push_back('N');
  Bytes image = Archive({StoredBlock(FileEntry("a.txt"), B("A")), StoredBlock(FileEntry("b.txt"), B("B")),
                         StoredBlock(FileEntry("c.txt"), B("C"))},
                        MAIN_SOLID)
                    .Build();
  EXPECT_EQ(run.Run(image, shell), 0);
  EXPECT_EQ(run.Read("a.txt"), "A");
  EXPECT_EQ(run.Read("b.txt"), "keep");
  EXPECT_EQ(run.Read("c.txt"), "C");
}

TEST(Extract, OutputThatIsAPipeEndsWithWriteError) {
  TempDir dir;
  Extraction run(dir);
  mkdir((dir / "dest").c_str(), 0755);
  // The entry's name matches an existing FIFO; after a Yes answer the write fails with code 5 and
  // the run stops before after.txt.
  ASSERT_EQ(mkfifo(run.Dest("pipe").c_str(), 0644), 0);
  Bytes image = Archive({StoredBlock(FileEntry("pipe"), B("data")),
                         StoredBlock(FileEntry("after.txt"), B("after"))})
                    .Build();
  StubShell shell;
  shell.replaceAnswers.push_back('Y');
  ExtractionEnd end = run.RunToEnd(image);
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.code, 5);
  EXPECT_TRUE(shell.HasError("Write error in the file pipe. Probably the disk is full"));
  EXPECT_EQ(run.Read("after.txt"), "<missing>");
}

// Lists every path below root (relative, "/"-separated).
void ListTree(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
  FileFinder finder;
  std::string mask = root + (rel.empty() ? "" : "/" + rel) + "/*";
  finder.SetMask(mask.c_str());
  FoundFile found;
  while (finder.Next(found)) {
    std::string name = found.Name;
    // Keeps only the part after the last "/"; if there is no "/", rfind gives npos, npos + 1 wraps
    // to 0 and the whole name is kept.
    name = name.substr(name.rfind('/') + 1);
    std::string child = rel.empty() ? name : rel + "/" + name;
    out.push_back(child);
    if (found.IsDirectory) ListTree(root, child, out);
  }
}

TEST(Extract, HostileNamesStayInsideTheDestination) {
  const char* names[] = {
      "..\\escape1.txt",        "../escape2.txt",         "a\\..\\..\\escape3.txt",
      "a/../../escape4.txt",    "\\abs\\escape5.txt",     "/abs/escape6.txt",
      "C:\\escape7.txt",        "C:escape8.txt",          "\\\\server\\share\\escape9.txt",
      "//server/share/escape10.txt", "..\\/..\\escape11.txt", "....\\..\\escape12.txt",
      "dir\\..\\..\\..\\escape13.txt", "..",               "..\\",
      "con",                    "nul.txt",                "a:b:c.txt",
      "x?y*.txt",               "tab\there.txt",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    StubShell shell;
    EntrySpec e = FileEntry(name);
    // e carries the name also as a UTF-8 name while n has only the plain name, so both ways of
    // reading a name are checked with the same text.
    e.SetUtf8Name(name);
    EntrySpec n = FileEntry(name);
    Bytes image = Archive({StoredBlock(e, B("x")), StoredBlock(n, B("y"))}).Build();
    Extraction run(dir);
    // The exit code is ignored: a name may be refused or renamed, and only where output lands is
    // checked.
    run.Run(image, shell);
    std::vector<std::string> outside;
    ListTree(dir.path(), "", outside);
    for (const std::string& p : outside)
      EXPECT_TRUE(p == "archive.zop" || p == "dest" || p.rfind("dest/", 0) == 0) << p;
  }
  // An over-long name is cut, never written past a buffer.
  TempDir dir;
  StubShell shell;
  // 3000 characters, far longer than any usual file-name limit, so the run has to cut the name or
  // refuse it.
  std::string longName(3000, 'n');
  Bytes image = Archive({StoredBlock(FileEntry(longName), B("x"))}).Build();
  Extraction run(dir);
  run.Run(image, shell);
  std::vector<std::string> all;
  ListTree(dir.path(), "", all);
  // Here any top-level name beginning with "dest" is accepted, which is looser than the "dest/"
  // check above.
  for (const std::string& p : all) EXPECT_TRUE(p == "archive.zop" || p.rfind("dest", 0) == 0) << p;
}

}  // namespace
