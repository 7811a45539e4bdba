// Masks: names against "*" and "?" without regard to case, and paths against masks that
// may name folders, as the list of files to extract uses them.
#include "fsys/wildcard.h"

#include <string.h>

#include "fsys/pathname.h"
#include "fsys/textconv.h"
#include "fsys/textconv_internal.h"

namespace {

bool HasWildcardChar(const char* text) {
  for (const char* p = text; *p != 0; p = NextChar(p))
    if (*p == '*' || *p == '?') return true;
  return false;
}

// The position after one character: a double-byte pair, or a UTF-8 sequence on posix.
const char* Step(const char* p) {
  TakeUpperChar(&p);
  return p;
}

bool Match(const char* mask, const char* name) {
  for (;;) {
    const char m = *mask;
    if (m == 0) return *name == 0;
    if (m == '?') {
      if (*name == 0) return false;
      mask++;
      name = Step(name);
      continue;
    }
    if (m == '*') {
      const char* rest = mask + 1;
      if (*rest == 0) return true;
      if (*rest == '.') {
        if (strcmp(rest, ".*") == 0) return true;  // "*.*" at the end: anything
        if (rest[1] == 0) {                         // "*." at the end: no extension
          const char* dot = FindChar(name, '.');
          return dot == nullptr || dot[1] == 0;
        }
        const char* dot = FindChar(name, '.');
        if (dot != nullptr) {
          name = dot;
          if (!HasWildcardChar(rest + 1) && FindChar(dot + 1, '.') == nullptr)
            return CompareNoCase(rest + 1, dot + 1) == 0;
        }
      }
      for (;;) {
        if (Match(rest, name)) return true;
        if (*name == 0) return false;
        name = Step(name);
      }
    }
    if (*name == 0) {
      // A mask that ends with a dot matches the same name without it.
      if (m == '.') return Match(mask + 1, name);
      return false;
    }
    const char* m2 = mask;
    const char* n2 = name;
    if (TakeUpperChar(&m2) != TakeUpperChar(&n2)) return false;
    mask = m2;
    name = n2;
  }
}

}  // namespace

bool WildMatch(const char* mask, const char* name) { return Match(mask, name); }

bool MatchesMask(const char* mask, const char* name) {
  // A mask naming a folder matches everything inside it.
  size_t maskLen = strlen(mask);
  if (strlen(name) >= maskLen && CompareNoCaseN(name, mask, maskLen) == 0) {
    char next = name[maskLen];
    if (next == 0 || next == '\\' || next == '/') return true;
  }

  char maskFolder[kNameSize], nameFolder[kNameSize];
  FolderPartOf(mask, maskFolder);
  FolderPartOf(name, nameFolder);
  if (CompareNoCase(mask, nameFolder) == 0) return true;

  if (HasWildcardChar(maskFolder)) return WildMatch(mask, name);

  if (!HasWildcardChar(mask)) {
    if (CompareNoCase(maskFolder, nameFolder) != 0) return false;
  } else if (maskFolder[0] != 0) {
    if (CompareNoCaseN(nameFolder, maskFolder, strlen(maskFolder)) != 0) return false;
  }

  const char* namePart = NameOf(name);
  if (CompareNoCaseN(namePart, "__zop_", 6) == 0) return false;  // the tool's own temporaries
  return WildMatch(NameOf(mask), namePart);
}
