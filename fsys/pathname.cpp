// Path names: file-name part, extension, folder part, root, version suffix, valid names,
// and the conversion of stored names into relative paths that stay below the destination.
#include "fsys/pathname.h"

#include <string.h>

#include "fsys/textconv.h"

#ifdef _WIN32
#include "fsys/win32/winapi.h"
#else
#include <unistd.h>
#endif

namespace {

inline bool IsSep(int c) { return c == '\\' || c == '/'; }

// A drive prefix such as "C:": the second byte is ':' and the first is a whole character.
inline bool HasDrivePrefix(const char* path) {
  return path[0] != 0 && path[1] == ':' && !(IsDoubleByteCodePage() && IsLeadByte((uint8)path[0]));
}
inline bool HasDrivePrefix(const wchar* path) { return path[0] != 0 && path[1] == ':'; }

// Copies at most size-1 bytes without splitting a double-byte character.
void CopyWholeChars(char* dst, const char* src, size_t size) {
  size_t n = 0;
  for (const char* p = src; *p != 0;) {
    const char* next = NextChar(p);
    size_t len = (size_t)(next - p);
    if (n + len > size - 1) break;
    memcpy(dst + n, p, len);
    n += len;
    p = next;
  }
  dst[n] = 0;
}

bool IsWildcard(int c) { return c == '*' || c == '?'; }

}  // namespace

char NativeSeparator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

// --- parts of a path ----------------------------------------------------------------------

char* NameOf(const char* path) {
  const char* name = nullptr;
  for (const char* p = path; *p != 0; p = NextChar(p))
    if (IsSep(*p)) name = p + 1;
  if (name == nullptr) name = HasDrivePrefix(path) ? path + 2 : path;
  return const_cast<char*>(name);
}

wchar* NameOf(const wchar* path) {
  const wchar* name = nullptr;
  for (const wchar* p = path; *p != 0; p++)
    if (IsSep(*p)) name = p + 1;
  if (name == nullptr) name = HasDrivePrefix(path) ? path + 2 : path;
  return const_cast<wchar*>(name);
}

char* LastCharOf(const char* text) {
  const char* last = text;
  for (const char* p = text; *p != 0; p = NextChar(p)) last = p;
  return const_cast<char*>(last);
}

char* ExtensionOf(const char* path) { return FindLastChar(NameOf(path), '.'); }

wchar* ExtensionOf(const wchar* path) { return WFindLastChar(NameOf(path), u'.'); }

bool HasExtension(const char* path, const char* ext) {
  const char* dot = ExtensionOf(path);
  return dot != nullptr && CompareNoCase(dot + 1, ext) == 0;
}

bool HasWildcards(const char* name, const wchar* wideName) {
  if (wideName != nullptr && *wideName != 0) return WFindAny(wideName, u"*?") != nullptr;
  if (name == nullptr) return false;
  for (const char* p = name; *p != 0; p = NextChar(p))
    if (IsWildcard(*p)) return true;
  return false;
}

void FolderPartOf(const char* path, char* out) {
  size_t len = (size_t)(NameOf(path) - path);
  if (len > kNameSize - 1) len = kNameSize - 1;
  memcpy(out, path, len);
  out[len] = 0;
}

void FolderPartOf(const wchar* path, wchar* out) {
  size_t len = (size_t)(NameOf(path) - path);
  if (len > kNameSize - 1) len = kNameSize - 1;
  memcpy(out, path, len * sizeof(wchar));
  out[len] = 0;
}

// The separator before the name goes, except at a root: "\" and "C:\" keep theirs.
void CutToFolder(char* path) {
  char* name = NameOf(path);
  size_t at = (size_t)(name - path);
  if (at < 2 || (HasDrivePrefix(path) && at < 4))
    *name = 0;
  else
    name[-1] = 0;
}

void CutToFolder(wchar* path) {
  wchar* name = NameOf(path);
  size_t at = (size_t)(name - path);
  if (at < 2 || (HasDrivePrefix(path) && at < 4))
    *name = 0;
  else
    name[-1] = 0;
}

// --- safe relative paths ----------------------------------------------------------------------

namespace {

// Steps 1 to 3 of turning a stored name into a path below the destination, shared by the
// narrow and the wide form. Byte positions are tested one by one, so a double-byte
// character can only make the result shorter, never let a traversal through.
template <typename Char>
const Char* SafeStart(const Char* name) {
  const Char* start = name;
  // Everything up to the last "\..\" (either separator, overlapping sequences included).
  for (const Char* p = name; p[0] != 0; p++)
    if (IsSep(p[0]) && p[1] == '.' && p[2] == '.' && IsSep(p[3])) start = p + 4;

  for (;;) {
    const Char* before = start;
    if (start[0] != 0 && start[1] == ':') start += 2;  // drive prefix
    if (start[0] == '\\' && start[1] == '\\') {         // \\server\share\ prefix
      const Char* server = start + 2;
      while (*server != 0 && *server != '\\') server++;
      if (*server == '\\') {
        const Char* share = server + 1;
        while (*share != 0 && *share != '\\') share++;
        if (*share == '\\') start = share + 1;
      }
    }
    // A leading run of separators and dots, up to and including its last separator.
    const Char* lastSep = nullptr;
    for (const Char* p = start; IsSep(*p) || *p == '.'; p++)
      if (IsSep(*p)) lastSep = p;
    if (lastSep != nullptr) start = lastSep + 1;
    if (start == before || *start == 0) break;
  }
  // What remains of "x\.." or "..": a bare pair of dots names the parent.
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;
  return start;
}

}  // namespace

const char* SafeRelativePath(const char* name, char* out) {
  const char* start = SafeStart(name);
  if (out != nullptr) CopyWholeChars(out, start, kNameSize);
  return start;
}

const wchar* SafeRelativePath(const wchar* name, wchar* out) {
  const wchar* start = SafeStart(name);
  if (out != nullptr) WCopyN(out, start, kNameSize - 1);
  return start;
}

// --- valid names ----------------------------------------------------------------------------

namespace {

bool IsReserved(uint8 c) {
  return c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

}  // namespace

bool IsValidName(const char* name) {
  if (*name == 0) return false;
  for (const char* p = name; *p != 0; p = NextChar(p)) {
    uint8 c = (uint8)*p;
    if (c < 0x20 || IsReserved(c)) return false;
    if (c == ':' && p - name >= 2) return false;
  }
  return true;
}

void MakeNameValid(char* name, bool strict) {
  for (char* p = name; *p != 0; p = NextChar(p)) {
    uint8 c = (uint8)*p;
    if (NextChar(p) - p == 2) continue;  // a double-byte character is never replaced
    bool bad = c == '?' || c == '*' || (c == ':' && p - name >= 2) ||
               (strict && (c < 0x20 || IsReserved(c)));
    if (bad) *p = '_';
  }
}

void SlashesToBackslashes(char* src, char* dst, size_t dstSize) {
  char* target = src;
  if (dst != nullptr && dst != src) {
    if (dstSize == 0) return;
    if (strlen(src) >= dstSize) {
      dst[0] = 0;
      return;
    }
    strcpy(dst, src);
    target = dst;
  }
  for (char* p = target; *p != 0; p = NextChar(p))
    if (*p == '/') *p = '\\';
}

bool HasDriveLetter(const char* path) {
  int letter = UpperOem((uint8)path[0]);
  return letter >= 'A' && letter <= 'Z' && path[1] == ':';
}

void RootOf(const char* path, char* root) {
  if (HasDriveLetter(path)) {
    root[0] = path[0];
    root[1] = ':';
    root[2] = '\\';
    root[3] = 0;
    return;
  }
  if (path[0] == '\\' && path[1] == '\\') {
    const char* server = FindChar(path + 2, '\\');
    const char* share = server != nullptr ? FindChar(server + 1, '\\') : nullptr;
    if (share != nullptr) {
      size_t len = (size_t)(share + 1 - path);
      if (len > kNameSize - 1) len = kNameSize - 1;
      memcpy(root, path, len);
      root[len] = 0;
    } else {
      CopyWholeChars(root, path, kNameSize);
    }
    return;
  }
  root[0] = 0;
}

// --- versions ----------------------------------------------------------------------------------

namespace {

template <typename Char>
uint32 Digits(const Char* s) {
  uint32 value = 0;
  for (; *s >= '0' && *s <= '9'; s++) value = value * 10 + (uint32)(*s - '0');
  return value;
}

}  // namespace

uint32 SplitVersion(char* name, wchar* wideName, bool cut) {
  char* semi = name != nullptr ? FindLastChar(name, ';') : nullptr;
  wchar* wideSemi = wideName != nullptr ? WFindLastChar(wideName, u';') : nullptr;
  uint32 version = semi != nullptr ? Digits(semi + 1) : 0;
  if (version == 0 && wideSemi != nullptr) version = Digits(wideSemi + 1);
  if (cut) {
    if (semi != nullptr) *semi = 0;
    if (wideSemi != nullptr) *wideSemi = 0;
  }
  return version;
}

// --- full paths -----------------------------------------------------------------------------

#ifdef _WIN32

void FullPathOf(const char* path, char* out) {
  char buffer[kNameSize];
  char* namePart;
  DWORD n = GetFullPathNameA(path, (DWORD)sizeof(buffer), buffer, &namePart);
  if (n == 0 || n >= sizeof(buffer))
    CopyText(out, path, kNameSize);
  else
    CopyText(out, buffer, kNameSize);
}

#else

// The current folder joined with a relative path, with "." and ".." taken out by name.
void FullPathOf(const char* path, char* out) {
  char joined[2 * kNameSize];
  if (path[0] == '/') {
    CopyText(joined, path, sizeof(joined));
  } else {
    if (getcwd(joined, kNameSize) == nullptr) {
      CopyText(out, path, kNameSize);
      return;
    }
    size_t len = strlen(joined);
    if (len + 1 + strlen(path) + 1 > sizeof(joined)) {
      CopyText(out, path, kNameSize);
      return;
    }
    if (len == 0 || joined[len - 1] != '/') joined[len++] = '/';
    strcpy(joined + len, path);
  }
  // Rebuild component by component; ".." never climbs above the root.
  char result[2 * kNameSize];
  size_t n = 0;
  const char* p = joined;
  while (*p != 0) {
    while (*p == '/') p++;
    const char* end = p;
    while (*end != 0 && *end != '/') end++;
    size_t len = (size_t)(end - p);
    if (len == 0 || (len == 1 && p[0] == '.')) {
      // nothing to add
    } else if (len == 2 && p[0] == '.' && p[1] == '.') {
      while (n > 0 && result[n - 1] != '/') n--;
      if (n > 0) n--;
    } else {
      result[n++] = '/';
      memcpy(result + n, p, len);
      n += len;
    }
    p = end;
  }
  if (n == 0) result[n++] = '/';
  // A final separator of the input stays (a folder named as such).
  size_t inLen = strlen(joined);
  if (inLen > 1 && joined[inLen - 1] == '/' && result[n - 1] != '/') result[n++] = '/';
  result[n] = 0;
  if (n >= kNameSize)
    CopyText(out, path, kNameSize);
  else
    memcpy(out, result, n + 1);
}

#endif
