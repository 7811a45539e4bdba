// Code pages on Windows: the system's ANSI and OEM code pages, its lead-byte table, its
// upper-casing and its locale comparison.
#include <string.h>
#include "fsys/win32/winapi.h"

#include "fsys/textconv.h"
#include "fsys/textconv_internal.h"

static_assert(sizeof(wchar) == sizeof(WCHAR), "UTF-16 units have the layout of WCHAR");

void InitDoubleByteTable() {
  CPINFO info;
  bool multiByte = GetCPInfo(CP_ACP, &info) != 0 && info.MaxCharSize > 1;
  bool lead[256];
  // Every byte value is asked of the system once. TakeUpperChar reads these flags through
  // IsLeadByte and IsDoubleByteCodePage.
  for (int i = 0; i < 256; i++) lead[i] = IsDBCSLeadByte((BYTE)i) != 0;
  InstallSystemDoubleByteTable(lead, multiByte);
}

uint32 TakeUpperChar(const char** p) {
  const uint8 c = (uint8)**p;
  if (c == 0) return 0;
  // A lead byte just before the terminator is taken alone, so *p never steps past the terminator.
  if (IsDoubleByteCodePage() && IsLeadByte(c) && (*p)[1] != 0) {
    // The pair is not upper-cased: 0x82 0xA0 gives 0x82A0, so two pairs compare equal only byte
    // for byte.
    uint32 pair = (uint32)c << 8 | (uint8)(*p)[1];
    *p += 2;
    return pair;
  }
  *p += 1;
  // CharUpperA takes a single character in the low word of its pointer argument.
  return (uint8)(ULONG_PTR)CharUpperA((LPSTR)(ULONG_PTR)c);
}

bool WideToAnsi(const wchar* wide, char* out, size_t size) {
  if (size == 0) return false;
  // The -1 length converts the terminator too. A result of 0 means failure, and a too small out is
  // one such failure. out may then hold a partial text, hence the forced terminator.
  int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide), -1, out, (int)size,
                              nullptr, nullptr);
  if (n == 0) {
    out[size - 1] = 0;
    return false;
  }
  return true;
}

bool AnsiToWide(const char* text, wchar* out, size_t count) {
  if (count == 0) return false;
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<LPWSTR>(out), (int)count);
  if (n == 0) {
    out[count - 1] = 0;
    return false;
  }
  return true;
}

void OemToAnsi(const char* src, char* dst) { OemToCharA(src, dst); }

void AnsiToOem(const char* src, char* dst) { CharToOemA(src, dst); }

int UpperOem(int c) {
  char buf[2] = {(char)c, 0};
  // Upper-casing goes through the ANSI code page: OEM to ANSI, upper-case there, then back to OEM.
  // Only the low byte of c is used.
  OemToCharBuffA(buf, buf, 1);
  CharUpperBuffA(buf, 1);
  CharToOemBuffA(buf, buf, 1);
  return (uint8)buf[0];
}

int CompareNoCase(const char* a, const char* b) {
  // CompareStringA returns 1, 2 or 3 for less, equal and greater, so subtracting CSTR_EQUAL gives
  // -1, 0 or 1. A result of 0 is its failure, and lstrcmpiA then decides.
  int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1);
  if (r == 0) return lstrcmpiA(a, b);
  return r - CSTR_EQUAL;
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  // Counted lengths never reach past a terminator.
  int lenA = (int)strnlen(a, n);
  int lenB = (int)strnlen(b, n);
  int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, lenA, b, lenB);
  if (r == 0) {
    // On failure the shared prefix decides first, then the shorter text sorts first: "ab" against
    // "abc" with n = 5 gives -1.
    int c = _strnicmp(a, b, (size_t)(lenA < lenB ? lenA : lenB));
    if (c != 0) return c;
    return lenA == lenB ? 0 : (lenA < lenB ? -1 : 1);
  }
  return r - CSTR_EQUAL;
}
