// zop_fixtures: writes test archives that zop a cannot make (hostile names and the like).
//   zop_fixtures hostile FILE   an archive whose entry names try to leave the destination
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "pack/header_builder.h"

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
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || strcmp(argv[1], "hostile") != 0) {
    fprintf(stderr, "usage: zop_fixtures hostile FILE\n");
    return 2;
  }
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
  return WriteAll(argv[2], image.Build()) ? 0 : 1;
}
