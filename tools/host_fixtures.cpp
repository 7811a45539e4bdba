// zop_fixtures: writes test archives that zop a cannot make (hostile names and the like).
//   zop_fixtures hostile FILE   an archive whose entry names try to leave the destination
//   zop_fixtures damaged FILE   bad.bin, compressed with a table set that over-fills its
//                               code, then good.txt, stored
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "pack/header_builder.h"
#include "tests/support/compressed_block.h"
#include "tests/unit/lz_test_bits.h"

namespace {
// Device names come last: the first one that opens as a device ends the run (exit code 5).
const char* const kHostileNames[] = {
    "ok\\inside.txt",          "..\\escape1.txt",          "../escape2.txt",           "a\\..\\..\\escape3.txt",
    "a/../../escape4.txt",      "\\abs\\escape5.txt",       "/abs/escape6.txt",
    "C:\\escape7.txt",          "C:escape8.txt",            "\\\\server\\share\\escape9.txt",
    "//server/share/escape10.txt", "..\\/..\\escape11.txt", "....\\..\\escape12.txt",
    "dir\\..\\..\\..\\escape13.txt", "Z:\\tmp\\escape14.txt", "\\\\?\\C:\\escape15.txt",
    "\\\\.\\C:\\escape16.txt",   "a:b:c.txt",                "x?y*.txt",
    "trailing.dot.",            "CON",                      "lpt1",
    "NUL.txt",
};

bool WriteAll(const char* path, const Bytes& bytes) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

Bytes Hostile() {
  ArchiveImage image;
  std::string longName(3000, 'L');
  image.Blocks.push_back(StoredBlock(EntrySpec::File(longName), Bytes{'l'}));
  for (const char* name : kHostileNames) {
    // Each name twice: as the narrow name and as a UTF-8 Unicode name.
    EntrySpec narrow = EntrySpec::File(name);
    narrow.Attributes = 0x20;
    image.Blocks.push_back(StoredBlock(narrow, Bytes{'n'}));
    EntrySpec wide = EntrySpec::File(name);
    wide.SetUtf8Name(name);
    wide.Attributes = 0x20;
    image.Blocks.push_back(StoredBlock(wide, Bytes{'w'}));
  }
  return image.Build();
}

Bytes Damaged() {
  TestBits bad;
  bad.Tables([](int i) { return i < 299 ? 1u : TestBits::UniformLength(i); });
  EntrySpec badEntry = EntrySpec::File("bad.bin");
  badEntry.Attributes = 0x20;
  EntrySpec good = EntrySpec::File("good.txt");
  good.Attributes = 0x20;
  ArchiveImage image;
  image.Blocks.push_back(CompressedBlock(badEntry, bad.Bytes(), "content"));
  image.Blocks.push_back(StoredBlock(good, Bytes{'o', 'k'}));
  return image.Build();
}
}  // namespace

int main(int argc, char** argv) {
  const bool hostile = argc == 3 && strcmp(argv[1], "hostile") == 0;
  if (!hostile && !(argc == 3 && strcmp(argv[1], "damaged") == 0)) {
    fprintf(stderr, "usage: zop_fixtures hostile|damaged FILE\n");
    return 2;
  }
  return WriteAll(argv[2], hostile ? Hostile() : Damaged()) ? 0 : 1;
}
