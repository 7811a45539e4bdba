// Text services that are the same on every system: double-byte stepping and searching,
// UTF-16 byte order, UTF-8, plain-ASCII tests, wide-text primitives and bounded copies.
#include "fsys/textconv.h"

#include <string.h>

#include "fsys/textconv_internal.h"

// --- double-byte table --------------------------------------------------------------------

namespace {

// Lead-byte table and multibyte flag installed for the system; the gTest pair overrides both while
// gTestActive is set.
bool gSystemLead[256];
bool gSystemMultiByte;
bool gTestLead[256];
bool gTestActive;

}  // namespace

void InstallSystemDoubleByteTable(const bool* leadBytes, bool multiByte) {
  // A null table means no byte is a lead byte.
  for (int i = 0; i < 256; i++) gSystemLead[i] = leadBytes != nullptr && leadBytes[i];
  gSystemMultiByte = multiByte;
}

void SetDoubleByteTableForTest(const bool* leadBytes) {
  // Null turns the override off, bringing the system table back.
  if (leadBytes == nullptr) {
    gTestActive = false;
    return;
  }
  for (int i = 0; i < 256; i++) gTestLead[i] = leadBytes[i];
  gTestActive = true;
}

// An active test table makes stepping double-byte even on a single-byte system.
bool IsDoubleByteCodePage() { return gTestActive || gSystemMultiByte; }

bool IsLeadByte(uint8 c) { return gTestActive ? gTestLead[c] : gSystemLead[c]; }

// Steps two bytes over a lead byte and its trail byte, one byte otherwise.
char* NextChar(const char* p) {
  // A lead byte right before the terminator is taken alone, so no scan passes the end.
  if (IsDoubleByteCodePage() && IsLeadByte((uint8)*p) && p[1] != 0) return const_cast<char*>(p + 2);
  return const_cast<char*>(p + 1);
}

// Stepping by characters keeps a trail byte equal to c from matching; c of 0 returns the
// terminator.
char* FindCharDb(const char* text, int c) {
  const char ch = (char)c;
  for (const char* p = text;; p = NextChar(p)) {
    if (*p == ch) return const_cast<char*>(p);
    if (*p == 0) return nullptr;
  }
}

// Keeps the last match; c of 0 returns the terminator.
char* FindLastCharDb(const char* text, int c) {
  const char ch = (char)c;
  const char* found = nullptr;
  for (const char* p = text;; p = NextChar(p)) {
    if (*p == ch) found = p;
    if (*p == 0) return const_cast<char*>(found);
  }
}

char* FindChar(const char* text, int c) {
  if (IsDoubleByteCodePage()) return FindCharDb(text, c);
  return const_cast<char*>(strchr(text, c));
}

char* FindLastChar(const char* text, int c) {
  if (IsDoubleByteCodePage()) return FindLastCharDb(text, c);
  return const_cast<char*>(strrchr(text, c));
}

// --- UTF-16 as bytes ------------------------------------------------------------------------

void BytesToWide(const uint8* bytes, wchar* out, size_t count) {
  // Little-endian units; the copy stops after the terminator, so when the first count units hold
  // no 0, out gets none.
  for (size_t i = 0; i < count; i++) {
    wchar unit = (wchar)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    out[i] = unit;
    if (unit == 0) break;
  }
}

void WideToBytes(const wchar* wide, uint8* out, size_t count) {
  for (size_t i = 0; i < count; i++) {
    wchar unit = wide[i];
    out[2 * i] = (uint8)(unit & 0xFF);
    out[2 * i + 1] = (uint8)(unit >> 8);
    if (unit == 0) break;
  }
}

// --- UTF-8 ------------------------------------------------------------------------------------

void Utf8ToWide(const char* text, wchar* out, size_t capacity) {
  // capacity counts the terminator, so at most capacity - 1 units are stored. Decoding stops at
  // the first malformed or out-of-range sequence, or at a character that does not fit, keeping
  // what came before; out is always terminated.
  if (capacity == 0) return;
  const uint8* s = (const uint8*)text;
  size_t n = 0;  // units stored
  while (*s != 0) {
    uint32 c = *s;
    uint32 cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      break;  // a continuation byte or 0xF8..0xFF starts no sequence
    }
    bool complete = true;
    for (int i = 1; i <= extra; i++) {
      // The terminator fails this test too, so the scan never passes the end.
      if ((s[i] & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Unlike DecodeUtf8Char, no overlong or surrogate check is made here.
    if (!complete || cp > 0x10FFFF) break;
    // U+1F600 gives 0xD800 + (0xF600 >> 10) = 0xD83D and 0xDC00 + 0x200 = 0xDE00; a pair that does
    // not fit whole is left out.
    if (cp > 0xFFFF) {
      if (n + 2 > capacity - 1) break;
      out[n++] = (wchar)(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = (wchar)(0xDC00 + (cp & 0x3FF));
    } else {
      if (n + 1 > capacity - 1) break;
      out[n++] = (wchar)cp;
    }
    s += 1 + extra;
  }
  out[n] = 0;
}

// Returns the bytes consumed. On any invalid input it returns 1 with valid false and codePoint
// holding the raw first byte, so the caller steps one byte. Lead bytes 0xC0, 0xC1 and 0xF5 up are
// refused.
size_t DecodeUtf8Char(const char* p, uint32* codePoint, bool* valid) {
  const uint8* s = (const uint8*)p;
  uint32 c = s[0];
  *valid = true;
  *codePoint = c;
  if (c < 0x80) return 1;
  int extra;
  uint32 cp, minimum;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
    minimum = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
    minimum = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
    minimum = 0x10000;
  } else {
    *valid = false;
    return 1;
  }
  for (int i = 1; i <= extra; i++) {
    if ((s[i] & 0xC0) != 0x80) {
      *valid = false;
      return 1;
    }
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // The minimum refuses overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogate code points
  // are refused too.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    *valid = false;
    return 1;
  }
  *codePoint = cp;
  return (size_t)extra + 1;
}

// size counts the terminator. The pair D83D DE00 becomes 0x1F600, written as F0 9F 98 80.
bool EncodeUtf8(const wchar* wide, char* out, size_t size) {
  if (size == 0) return false;
  size_t n = 0;
  for (const wchar* w = wide; *w != 0;) {
    uint32 cp = *w++;
    if (cp >= 0xD800 && cp <= 0xDBFF && *w >= 0xDC00 && *w <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*w++ - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = '?';  // unpaired surrogate: the default character
    }
    uint8 buf[4];
    size_t len;
    if (cp < 0x80) {
      buf[0] = (uint8)cp;
      len = 1;
    } else if (cp < 0x800) {
      buf[0] = (uint8)(0xC0 | (cp >> 6));
      buf[1] = (uint8)(0x80 | (cp & 0x3F));
      len = 2;
    } else if (cp < 0x10000) {
      buf[0] = (uint8)(0xE0 | (cp >> 12));
      buf[1] = (uint8)(0x80 | ((cp >> 6) & 0x3F));
      buf[2] = (uint8)(0x80 | (cp & 0x3F));
      len = 3;
    } else {
      buf[0] = (uint8)(0xF0 | (cp >> 18));
      buf[1] = (uint8)(0x80 | ((cp >> 12) & 0x3F));
      buf[2] = (uint8)(0x80 | ((cp >> 6) & 0x3F));
      buf[3] = (uint8)(0x80 | (cp & 0x3F));
      len = 4;
    }
    // A character that does not fit is not split: out ends after the last whole one and false is
    // returned.
    if (n + len > size - 1) {
      out[n] = 0;
      return false;
    }
    memcpy(out + n, buf, len);
    n += len;
  }
  out[n] = 0;
  return true;
}

// The result is dropped; cut-short output is still terminated.
void WideToUtf8(const wchar* wide, char* out, size_t size) { EncodeUtf8(wide, out, size); }

// --- tests and primitives ---------------------------------------------------------------------

bool IsPlainAscii(const char* text) {
  // Tabs, newlines and other bytes below 0x20 fail, as does anything above 0x7F; an empty string
  // passes.
  for (const uint8* s = (const uint8*)text; *s != 0; s++)
    if (*s < 0x20 || *s > 0x7F) return false;
  return true;
}

bool IsPlainAscii(const wchar* text) {
  for (const wchar* s = text; *s != 0; s++)
    if (*s < 0x20 || *s > 0x7F) return false;
  return true;
}

size_t WLen(const wchar* s) {
  const wchar* p = s;
  while (*p != 0) p++;
  return (size_t)(p - s);
}

wchar* WCopy(wchar* dst, const wchar* src) {
  wchar* d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

wchar* WCopyN(wchar* dst, const wchar* src, size_t n) {
  // At most n units of src, then the terminator: dst holds n + 1 units.
  size_t i = 0;
  for (; i < n && src[i] != 0; i++) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

wchar* WAppend(wchar* dst, const wchar* src) {
  WCopy(dst + WLen(dst), src);
  return dst;
}

wchar* WFindChar(const wchar* s, wchar c) {
  for (;; s++) {
    if (*s == c) return const_cast<wchar*>(s);
    if (*s == 0) return nullptr;
  }
}

wchar* WFindLastChar(const wchar* s, wchar c) {
  const wchar* found = nullptr;
  for (;; s++) {
    if (*s == c) found = s;
    if (*s == 0) return const_cast<wchar*>(found);
  }
}

wchar* WFindAny(const wchar* s, const wchar* set) {
  for (; *s != 0; s++)
    for (const wchar* t = set; *t != 0; t++)
      if (*s == *t) return const_cast<wchar*>(s);
  return nullptr;
}

int WToInt(const wchar* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  int64 value = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    value = value * 10 + (*s - '0');
    // Capping at 2^31 lets "-2147483648" convert exactly; a positive value clamps to 0x7FFFFFFF,
    // so "99999999999" gives 2147483647. Text with no digits gives 0.
    if (value > 0x80000000LL) value = 0x80000000LL;  // saturate instead of overflowing
  }
  if (negative) return (int)-value;
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : (int)value;
}

// One static buffer: each call overwrites the result of the one before. The copy is converted in
// place.
const char* OemToAnsiShared(const char* src) {
  // A name buffer: OemToAnsi never writes more than kNameSize bytes for a source that fits.
  static char shared[kNameSize];
  CopyText(shared, src, sizeof(shared));
  OemToAnsi(shared, shared);
  return shared;
}
