// Multi-volume archives end to end: zop a -v writes the volumes (checked here by a small
// parser of our own: part flags, per-part CRCs, end blocks, sizes), zop x / zop t read
// them back across the volume switches; missing, renamed and damaged volumes; and the
// volume switch in-process, with the next-volume question answered or cancelled.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "archive/volume.h"
#include "extract/volume_switch.h"
#include "core/error_state.h"
#include "extract/extract_session.h"
#include "tests/support/run_zop.h"
#include "tests/support/extract_in_folder.h"
#include "tests/support/stub_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using testdata::BitCrc;
using testdata::Noise;

uint32_t U16(const std::string& b, size_t at) { return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8; }
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// What a volume holds, read with plain headers: its main-header flags, its file parts with
// their packed bytes, and the flags of its end block.
struct FilePart {
  std::string name;
  uint32_t flags;
  uint32_t dataCrc;
  uint32_t unpackedSize;
  std::string packed;
};
struct VolumeInfo {
  uint32_t mainFlags = 0;
  std::vector<FilePart> parts;
  int endFlags = -1;  // -1: no end block
};

VolumeInfo ParseVolume(const std::string& bytes) {
  VolumeInfo info;
  size_t at = bytes.find(std::string("Zop!\x1a\x07\x00", 7));
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return info;
  at += 7;
  while (at + 7 <= bytes.size()) {
    int type = (uint8_t)bytes[at + 2];
    uint32_t flags = U16(bytes, at + 3), size = U16(bytes, at + 5);
    size_t next = at + size;
    if (type == BLOCK_MAIN) info.mainFlags = flags;
    if (type == BLOCK_END) {
      info.endFlags = (int)flags;
      EXPECT_EQ(next, bytes.size()) << "the end block ends the volume";
      break;
    }
    if (type == BLOCK_FILE) {
      FilePart part;
      part.flags = flags;
      part.dataCrc = U32(bytes, at + 16);
      part.unpackedSize = U32(bytes, at + 11);
      part.name = bytes.substr(at + 32, U16(bytes, at + 26));
      uint32_t packed = U32(bytes, at + 7);
      part.packed = bytes.substr(next, packed);
      next += packed;
      info.parts.push_back(part);
    }
    at = next;
  }
  return info;
}

class Volumes : public ::testing::Test {
 protected:
  std::string Path(const std::string& rel) const { return dir_ / rel; }
  void Put(const std::string& rel, const std::string& data) {
    std::string path = dir_ / rel;
    for (size_t slash = path.find('/', dir_.path().size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      mkdir(path.substr(0, slash).c_str(), 0755);
    ASSERT_TRUE(WriteFileBytes(path, data));
  }
  std::string Get(const std::string& rel) const {
    std::string bytes;
    if (!ReadFileBytes(dir_ / rel, bytes)) return "<missing>";
    return bytes;
  }
  ZopRun Zop(const std::vector<std::string>& args) {
    ZopRunOptions options;
    options.cwd = dir_.path();
    return RunZop(args, options);
  }
  // The volumes that exist for the given names, in order, stopping at the first missing.
  std::vector<std::string> Existing(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const std::string& name : names) {
      if (!FileExists(dir_ / name)) break;
      out.push_back(name);
    }
    return out;
  }
  TempDir dir_;
};

// src/a.txt, then big.bin over three volumes of 4k, then z.txt after it.
const size_t kBigSize = 9000;

TEST_F(Volumes, FileSplitOverThreeVolumesRoundTrip) {
  Put("src/a.txt", "first file\n");
  Put("src/big.bin", Noise(kBigSize, 7));
  Put("src/z.txt", "after the split file\n");
  ZopRun made = Zop({"a", "-v", "4k", "out.zop", "src"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::vector<std::string> names = Existing({"out.zop", "out.z00", "out.z01", "out.z02"});
  ASSERT_EQ(names.size(), 3u) << "three volumes of 4k for 9000 bytes";

  // The parts of big.bin: CRC of its own packed data while it goes on, the whole file's
  // CRC in the last part; every part carries the whole size.
  std::string joined;
  std::vector<FilePart> bigParts;
  for (size_t v = 0; v < names.size(); v++) {
    std::string bytes = Get(names[v]);
    EXPECT_LE(bytes.size(), 4096u) << names[v];
    VolumeInfo info = ParseVolume(bytes);
    EXPECT_EQ(info.mainFlags & MAIN_NEW_NUMBERING, 0u);
    EXPECT_EQ(info.endFlags, v + 1 < names.size() ? END_NEXT_VOLUME : 0) << names[v];
    for (const FilePart& part : info.parts)
      if (part.name == "src\\big.bin") bigParts.push_back(part);
  }
  ASSERT_EQ(bigParts.size(), 3u);
  for (size_t k = 0; k < bigParts.size(); k++) {
    const FilePart& part = bigParts[k];
    bool first = k == 0, last = k + 1 == bigParts.size();
    EXPECT_EQ((part.flags & FILE_FROM_PREV) != 0, !first) << k;
    EXPECT_EQ((part.flags & FILE_TO_NEXT) != 0, !last) << k;
    EXPECT_EQ(part.unpackedSize, kBigSize);
    EXPECT_EQ(part.dataCrc, last ? BitCrc(Get("src/big.bin")) : BitCrc(part.packed)) << k;
    joined += part.packed;
  }
  EXPECT_EQ(joined, Get("src/big.bin"));

  ZopRun tested = Zop({"t", "out.zop"});
  EXPECT_EQ(tested.exitCode, 0) << tested.err;
  ZopRun extracted = Zop({"x", "-o", "dest", "out.zop"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_NE(extracted.err.find("Extracting from out.z00"), std::string::npos) << extracted.err;
  EXPECT_NE(extracted.err.find("Extracting from out.z01"), std::string::npos) << extracted.err;
  for (const char* name : {"src/a.txt", "src/big.bin", "src/z.txt"})
    EXPECT_EQ(Get(std::string("dest/") + name), Get(name)) << name;
}

TEST_F(Volumes, ManyFilesOverSeveralVolumesWithBothNumberings) {
  std::vector<std::string> files;
  for (int k = 0; k < 40; k++) {
    std::string name = "tree/" + std::string(k % 3 ? "d1/" : "") + "f" + std::to_string(k) + ".dat";
    Put(name, Noise((size_t)(k * 97) % 3001, (uint32_t)k));  // 0 bytes to 3000
    files.push_back(name);
  }
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string given;
    std::vector<std::string> expected;  // the first volume names
    bool newNumbering;
  } cases[] = {
      {"old numbering", {"-v", "2k"}, "many.zop", {"many.zop", "many.z00", "many.z01", "many.z02"}, false},
      {"old numbering, any extension", {"-v2k"}, "many.dat", {"many.dat", "many.d00", "many.d01"}, false},
      {"new numbering", {"-v", "2k", "-vn"}, "many.zop",
       {"many.part1.zop", "many.part2.zop", "many.part3.zop", "many.part4.zop"}, true},
      {"new numbering, numbered name", {"-vn", "-v", "2k"}, "set.part1.exe",
       {"set.part1.exe", "set.part2.zop", "set.part3.zop"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"a"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.given);
    args.push_back("tree");
    ZopRun made = Zop(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::vector<std::string> there = Existing(c.expected);
    ASSERT_EQ(there.size(), c.expected.size());
    EXPECT_EQ(ParseVolume(Get(c.expected[0])).mainFlags & MAIN_NEW_NUMBERING,
              c.newNumbering ? MAIN_NEW_NUMBERING : 0u);

    std::string dest = std::string("out-") + std::to_string(&c - cases);
    ZopRun extracted = Zop({"x", "-o", dest, c.expected[0]});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    for (const std::string& name : files) EXPECT_EQ(Get(dest + "/" + name), Get(name)) << name;
  }
}

TEST_F(Volumes, OldNumberingNameIsUsedWithoutAskingWhenTheNewOneIsMissing) {
  Put("src/big.bin", Noise(kBigSize, 3));
  ASSERT_EQ(Zop({"a", "-v", "4k", "-vn", "vol.zop", "src"}).exitCode, 0);
  ASSERT_EQ(Existing({"vol.part1.zop", "vol.part2.zop", "vol.part3.zop"}).size(), 3u);
  // The later volumes carry old-numbering names derived from the first one.
  ASSERT_EQ(rename(Path("vol.part2.zop").c_str(), Path("vol.part1.z00").c_str()), 0);
  ASSERT_EQ(rename(Path("vol.part3.zop").c_str(), Path("vol.part1.z01").c_str()), 0);
  // No terminal: a question would be refused, so success shows that none was asked.
  ZopRun extracted = Zop({"x", "-o", "dest", "vol.part1.zop"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(Get("dest/src/big.bin"), Get("src/big.bin"));
}

TEST_F(Volumes, MissingMiddleVolumeFailsTheFileAndStops) {
  Put("src/big.bin", Noise(kBigSize, 5));
  Put("src/z.txt", "after\n");
  ASSERT_EQ(Zop({"a", "-v", "4k", "out.zop", "src"}).exitCode, 0);
  ASSERT_EQ(unlink(Path("out.z00").c_str()), 0);
  ZopRun extracted = Zop({"x", "-o", "dest", "out.zop"});
  EXPECT_EQ(extracted.exitCode, 3) << extracted.err;
  EXPECT_NE(extracted.err.find("The required volume is absent"), std::string::npos) << extracted.err;
  EXPECT_NE(extracted.err.find("error: CRC failed in src\\big.bin"), std::string::npos) << extracted.err;
  EXPECT_FALSE(FileExists(Path("dest/src/big.bin")));
  EXPECT_FALSE(FileExists(Path("dest/src/z.txt")));
}

// A following volume that is some other file ends the run with the fatal code, as a read
// failure would: the split file's partial output is removed and nothing after it is read.
TEST_F(Volumes, FollowingVolumeThatIsNoArchiveEndsTheRun) {
  Put("src/big.bin", Noise(kBigSize, 6));
  Put("src/z.txt", "after\n");
  ASSERT_EQ(Zop({"a", "-v", "4k", "out.zop", "src"}).exitCode, 0);
  Put("out.z00", std::string(5000, 'j'));
  for (bool test : {false, true}) {
    ZopRun run = test ? Zop({"t", "out.zop"}) : Zop({"x", "-o", "dest", "out.zop"});
    EXPECT_EQ(run.exitCode, 2) << test << run.err;
    EXPECT_NE(run.err.find("The archive is either in unknown format or damaged"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("CRC failed"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(Path("dest/src/big.bin")));
    EXPECT_FALSE(FileExists(Path("dest/src/z.txt")));
  }
}

TEST_F(Volumes, DamagedPartReportsItsPackedDataCrc) {
  Put("src/big.bin", Noise(kBigSize, 9));
  ASSERT_EQ(Zop({"a", "-v", "4k", "out.zop", "src"}).exitCode, 0);
  // One byte inside the first part's packed data.
  std::string first = Get("out.zop");
  std::string part = ParseVolume(first).parts.back().packed;  // after the folder entry
  size_t at = first.find(part);
  ASSERT_NE(at, std::string::npos);
  first[at + part.size() / 2] ^= 0x40;
  Put("out.zop", first);
  ZopRun tested = Zop({"t", "out.zop"});
  EXPECT_EQ(tested.exitCode, 3) << tested.err;
  EXPECT_NE(tested.err.find("Packed data CRC failed in src\\big.bin"), std::string::npos)
      << tested.err;
  EXPECT_NE(tested.err.find("error: CRC failed in src\\big.bin"), std::string::npos) << tested.err;
}

TEST_F(Volumes, EncryptedFileWhoseReadSpansTheBoundary) {
  Put("src/secret.bin", Noise(6000, 11));
  Put("src/tail.txt", "after\n");
  for (const char* mode : {"-p", "-hp"}) {
    SCOPED_TRACE(mode);
    std::string archive = std::string("enc") + mode + ".zop";
    ZopRun made = Zop({"a", mode, "pass word", "-v", "4k", archive, "src"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string base = archive.substr(0, archive.size() - 4);
    ASSERT_EQ(Existing({archive, base + ".z00", base + ".z01"}).size(), 2u);
    if (std::string(mode) == "-p") {
      // The split is not on a cipher block boundary: one read takes bytes of both parts
      // and decrypts them as one chain.
      VolumeInfo info = ParseVolume(Get(archive));
      ASSERT_EQ(info.parts.back().name, "src\\secret.bin");
      EXPECT_NE(info.parts.back().flags & FILE_TO_NEXT, 0u);
      EXPECT_NE(info.parts.back().packed.size() % 16, 0u);
    }
    std::string dest = std::string("dest") + mode;
    ZopRun extracted = Zop({"x", "-p", "pass word", "-o", dest, archive});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(Get(dest + "/src/secret.bin"), Get("src/secret.bin"));
    EXPECT_EQ(Get(dest + "/src/tail.txt"), "after\n");
  }
}

// In-process: the extraction driver with a scripted shell.
int ExtractInProcess(const std::string& archive, const std::string& dest) {
  return ExtractInFolder(archive, dest);
}

TEST_F(Volumes, QuestionAnsweredWithAnotherName) {
  Put("src/big.bin", Noise(kBigSize, 13));
  ASSERT_EQ(Zop({"a", "-v", "4k", "out.zop", "src"}).exitCode, 0);
  // The second volume was moved; the third keeps a name derived from the moved one's.
  ASSERT_EQ(rename(Path("out.z00").c_str(), Path("moved.bin").c_str()), 0);
  ASSERT_EQ(rename(Path("out.z01").c_str(), Path("moved.b00").c_str()), 0);
  StubShell shell;
  shell.volumeNames = {Path("nowhere.z00"), Path("moved.bin")};
  EXPECT_EQ(ExtractInProcess(Path("out.zop"), Path("dest")), 0);
  EXPECT_EQ(shell.volumeAsked, (std::vector<std::string>{Path("out.z00"), Path("nowhere.z00")}));
  EXPECT_EQ(Get("dest/src/big.bin"), Get("src/big.bin"));
  bool logged = false;
  for (const StubShell::Line& line : shell.lines)
    logged = logged || (!line.error && line.text == "Extracting from moved.b00");
  EXPECT_TRUE(logged);
}

TEST_F(Volumes, CancelledQuestionLeavesTheReaderOnThePreviousVolume) {
  Put("src/big.bin", Noise(kBigSize, 17));
  ASSERT_EQ(Zop({"a", "-v", "4k", "out.zop", "src"}).exitCode, 0);
  ASSERT_EQ(unlink(Path("out.z00").c_str()), 0);
  StubShell shell;  // no scripted answer: the question is cancelled
  ResetErrorState();
  ArchiveReader reader;
  ASSERT_TRUE(reader.OpenArchiveFile(Path("out.zop").c_str()));
  while (reader.FindBlockOfType(BLOCK_FILE) > 0 && !(reader.FileHead.Flags & FILE_TO_NEXT))
    reader.SkipToNextBlock();
  ASSERT_EQ(reader.CurrentType, BLOCK_FILE);
  ASSERT_TRUE(reader.FileHead.Flags & FILE_TO_NEXT);
  int64 at = reader.NextBlockStart - reader.FileHead.FullPackedSize + 100;
  reader.Seek(at, SeekFrom::Start);

  EXPECT_EQ(OpenNextVolume(reader), VolumeSwitch::Missing);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(std::string(reader.FileName), Path("out.zop"));
  EXPECT_EQ(reader.Tell(), at);
  EXPECT_EQ(shell.volumeAsked, std::vector<std::string>{Path("out.z00")});
  EXPECT_TRUE(shell.HasError("The required volume is absent"));

  // A source that runs out of the part gets the failure as a failed read.
  EntrySource source;
  source.Attach(reader, false);
  source.Open(reader.FileHead, "");
  std::vector<uint8> buffer(65536);
  EXPECT_EQ(source.ReadPacked(buffer.data(), (int32)buffer.size()), -1);
  EXPECT_EQ(source.Fault(), SourceFault::VolumeMissing);
  EXPECT_TRUE(reader.IsOpen());
}

}  // namespace
