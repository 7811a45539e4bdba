// Fuzz target for the name services that see archive names: the safe relative path (narrow
// and wide), UTF-8 decoding, the packed-name separators, masks, and making names valid.
// Each runs on exact-size copies so that a read or write past the text is caught.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "fsys/wildcard.h"
#include "tests/fuzz/fuzz_shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallFuzzShell();
  if (size > 4096) return 0;
  // Split the input at the first zero byte: a mask and a name.
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const char* first = text.data();
  size_t firstLength = strlen(first);
  const char* second = firstLength < size ? first + firstLength + 1 : "";

  std::vector<char> name(first, first + firstLength + 1);
  char out[kNameSize];
  SafeRelativePath(name.data(), out);
  IsValidName(name.data());
  NameOf(name.data());
  ExtensionOf(name.data());
  char folder[kNameSize * 5];
  if (firstLength < kNameSize) {
    FolderPartOf(name.data(), folder);
    char root[kNameSize];
    RootOf(name.data(), root);
  }
  std::vector<char> valid(name);
  MakeNameValid(valid.data(), (size & 1) != 0);
  std::vector<char> cut(name);
  CutToFolder(cut.data());

  wchar wide[kNameSize];
  Utf8ToWide(name.data(), wide, kNameSize);
  std::vector<wchar> exactWide(wide, wide + WLen(wide) + 1);
  wchar wideOut[kNameSize];
  SafeRelativePath(exactWide.data(), wideOut);
  char ansi[kNameSize];
  WideToAnsi(exactWide.data(), ansi, sizeof(ansi));
  char utf8[kNameSize * 3];
  WideToUtf8(exactWide.data(), utf8, sizeof(utf8));
  std::vector<char> oem(name);
  oem.resize(kNameSize * 3 > oem.size() ? kNameSize * 3 : oem.size(), 0);
  if (firstLength < kNameSize) OemToAnsi(name.data(), oem.data());

  if (strlen(second) < 512 && firstLength < 512) {
    WildMatch(first, second);
    MatchesMask(first, second);
  }
  return 0;
}
