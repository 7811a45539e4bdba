// Volume names: the name of the volume that follows a given one, in both numberings.
#include "archive/volume.h"

#include <string.h>

#include "fsys/pathname.h"
#include "fsys/textconv.h"

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives the name an extension that the numbering can count: ".zop" is appended when there
// is none, and an empty, "exe" or "sfx" extension becomes "zop". Returns the first
// character after the dot, or null when the name would not fit.
char* PrepareExtension(char* name) {
  char* dot = ExtensionOf(name);
  if (dot == nullptr) {
    size_t length = strlen(name);
    if (length + 4 >= kNameSize) return nullptr;
    memcpy(name + length, ".zop", 5);
    return name + length + 1;
  }
  if (dot[1] == 0 || CompareNoCase(dot + 1, "exe") == 0 || CompareNoCase(dot + 1, "sfx") == 0) {
    if (size_t(dot - name) + 4 >= kNameSize) return nullptr;
    memcpy(dot + 1, "zop", 4);
  }
  return dot + 1;
}

// name.zop -> name.z00 -> name.z01 ... name.z99 -> name.{00; name.999 -> name.A00.
bool CountExtension(char* name, char* ext) {
  if (!IsDigit(ext[1]) || !IsDigit(ext[2])) {
    if (size_t(ext - name) + 3 >= kNameSize) return false;
    ext[1] = '0';
    ext[2] = '0';
    ext[3] = 0;
    return true;
  }
  for (char* p = ext + 2;; p--) {
    if (*p != '9') {
      (*p)++;  // a digit, or a letter in the first place
      return true;
    }
    if (p == ext) {
      *p = 'A';
      return true;
    }
    *p = '0';
  }
}

// name.part1.zop -> name.part2.zop; name.part9.zop -> name.part10.zop. The number must lie
// in the file-name part: a name without one there has no successor under this scheme.
bool CountNumber(char* name) {
  size_t length = strlen(name);
  char* namePart = NameOf(name);
  char* last = nullptr;
  for (char* p = name + length; p > name;) {
    if (IsDigit(*--p)) {
      last = p;
      break;
    }
  }
  if (last == nullptr || last < namePart) return false;

  // A number further left in the same dotted part wins when the file-name part has a dot
  // before it: name.part1_5.zop counts the 1.
  char* runStart = last;
  while (runStart > name && IsDigit(runStart[-1])) runStart--;
  for (char* p = runStart; p > name;) {
    --p;
    if (*p == '.') break;
    if (IsDigit(*p)) {
      for (char* q = namePart; q < p; q++) {
        if (*q == '.') {
          last = p;
          break;
        }
      }
      break;
    }
  }

  for (char* p = last;; p--) {
    if (*p != '9') {
      (*p)++;
      return true;
    }
    *p = '0';
    if (p == name || !IsDigit(p[-1])) {
      // The carry ran out of digits: a "1" goes in front, the rest moves right.
      if (length + 1 >= kNameSize) return false;
      memmove(p + 1, p, length - size_t(p - name) + 1);
      *p = '1';
      return true;
    }
  }
}

}  // namespace

bool MakeNextVolumeName(char* name, bool oldNumbering) {
  char work[kNameSize];
  CopyText(work, name, sizeof(work));
  char* ext = PrepareExtension(work);
  if (ext == nullptr) return false;
  if (!(oldNumbering ? CountExtension(work, ext) : CountNumber(work))) return false;
  memcpy(name, work, strlen(work) + 1);
  return true;
}
