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

// The matcher proper. Its result depends only on where it stands in mask and name, so a
// mask with several "*" remembers the places already tried in vain: without that, masks
// such as "*a*a*a*b" take time exponential in the number of stars.
class Matcher {
 public:
  Matcher(const char* mask, const char* name) : mask0_(mask), name0_(name) {
    int stars = 0;
    for (const char* p = mask; *p != 0; p++) stars += *p == '*';
    if (stars < 2) return;
    stride_ = strlen(name) + 1;
    size_t bits = (strlen(mask) + 1) * stride_;
    if (bits / stride_ != strlen(mask) + 1 || bits > kMaxMemoBits) return;
    failed_ = static_cast<uint8*>(MemAlloc(bits / 8 + 1));
    if (failed_ != nullptr) memset(failed_, 0, bits / 8 + 1);  // no memo is slower, not wrong
  }
  ~Matcher() { MemFree(failed_); }

  bool Match(const char* mask, const char* name);

 private:
  static constexpr size_t kMaxMemoBits = 64u << 20;

  bool TriedInVain(const char* mask, const char* name) const {
    if (failed_ == nullptr) return false;
    size_t bit = Bit(mask, name);
    return (failed_[bit / 8] >> (bit % 8)) & 1;
  }
  void NoteInVain(const char* mask, const char* name) {
    if (failed_ == nullptr) return;
    size_t bit = Bit(mask, name);
    failed_[bit / 8] |= (uint8)(1 << (bit % 8));
  }
  size_t Bit(const char* mask, const char* name) const {
    return (size_t)(mask - mask0_) * stride_ + (size_t)(name - name0_);
  }

  const char* mask0_;
  const char* name0_;
  size_t stride_ = 0;
  uint8* failed_ = nullptr;
};

bool Matcher::Match(const char* mask, const char* name) {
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
        if (!TriedInVain(rest, name)) {
          if (Match(rest, name)) return true;
          NoteInVain(rest, name);
        }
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

bool WildMatch(const char* mask, const char* name) {
  Matcher matcher(mask, name);
  return matcher.Match(mask, name);
}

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
