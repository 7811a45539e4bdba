// Code pages on posix: UTF-8 plays the ANSI code page and CP437 the OEM code page; case
// folding covers ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic without locales.
#include <string.h>

#include "fsys/textconv.h"
#include "fsys/textconv_internal.h"

namespace {

// CP437 bytes 0x80..0xFF as Unicode.
const uint16 kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Unicode to CP437; -1 when the character has no place there.
int ToCp437(uint32 cp) {
  if (cp < 0x80) return (int)cp;
  for (int i = 0; i < 128; i++)
    if (kCp437High[i] == cp) return 0x80 + i;
  return -1;
}

uint32 FromCp437(uint8 c) { return c < 0x80 ? c : kCp437High[c - 0x80]; }

// Simple one-to-one upper-casing.
uint32 SimpleUpper(uint32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (c < 0x100) {
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    return c;
  }
  if (c <= 0x17F) {
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x178) return c;
    bool oddIsLower = (c < 0x138) || (c >= 0x14A && c <= 0x177);
    if (oddIsLower) return (c & 1) ? c - 1 : c;
    return (c & 1) ? c : c - 1;  // 0x139..0x148 and 0x179..0x17E: even is lower
  }
  if (c == 0x192) return 0x191;
  if (c >= 0x3AC && c <= 0x3CE) {
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 37;
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3CB) return c - 32;
    if (c == 0x3CC) return 0x38C;
    if (c >= 0x3CD) return c - 63;
    return c;
  }
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// One character of UTF-8 text, at most `left` bytes long, folded to upper case.
uint32 TakeFolded(const char** p, size_t left) {
  const uint8 first = (uint8)**p;
  if (first == 0 || left == 0) return 0;
  uint32 cp;
  bool valid;
  size_t len = DecodeUtf8Char(*p, &cp, &valid);
  if (!valid || len > left) {
    *p += 1;
    return 0x110000 + first;  // a stray byte equals only itself
  }
  *p += len;
  return SimpleUpper(cp);
}

}  // namespace

void InitDoubleByteTable() {
  bool none[256] = {};
  InstallSystemDoubleByteTable(none, false);  // UTF-8 is not a double-byte code page
}

uint32 TakeUpperChar(const char** p) { return TakeFolded(p, (size_t)-1); }

bool WideToAnsi(const wchar* wide, char* out, size_t size) { return EncodeUtf8(wide, out, size); }

bool AnsiToWide(const char* text, wchar* out, size_t count) {
  if (count == 0) return false;
  size_t n = 0;
  for (const char* p = text; *p != 0;) {
    uint32 cp;
    bool valid;
    p += DecodeUtf8Char(p, &cp, &valid);
    if (!valid) cp = 0xFFFD;  // the replacement character, as the system converter does
    size_t need = cp > 0xFFFF ? 2 : 1;
    if (n + need > count - 1) {
      out[n] = 0;
      return false;
    }
    if (cp > 0xFFFF) {
      out[n++] = (wchar)(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = (wchar)(0xDC00 + (cp & 0x3FF));
    } else {
      out[n++] = (wchar)cp;
    }
  }
  out[n] = 0;
  return true;
}

void OemToAnsi(const char* src, char* dst) {
  // UTF-8 is longer than CP437: the output is bounded by a name buffer (kNameSize) or by
  // the source's own size when that is larger, and only whole characters are written.
  size_t srcLen = strlen(src);
  size_t limit = srcLen + 1 > kNameSize ? srcLen + 1 : kNameSize;
  size_t taken = 0, outLen = 0;
  for (; taken < srcLen; taken++) {
    uint32 cp = FromCp437((uint8)src[taken]);
    size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
    if (outLen + len > limit - 1) break;
    outLen += len;
  }
  // Back to front, so that the conversion also works in place: each character's output
  // lies at or after its own position in the source.
  dst[outLen] = 0;
  size_t o = outLen;
  for (size_t i = taken; i-- > 0;) {
    uint32 cp = FromCp437((uint8)src[i]);
    if (cp < 0x80) {
      dst[--o] = (char)cp;
    } else if (cp < 0x800) {
      dst[--o] = (char)(0x80 | (cp & 0x3F));
      dst[--o] = (char)(0xC0 | (cp >> 6));
    } else {
      dst[--o] = (char)(0x80 | (cp & 0x3F));
      dst[--o] = (char)(0x80 | ((cp >> 6) & 0x3F));
      dst[--o] = (char)(0xE0 | (cp >> 12));
    }
  }
}

void AnsiToOem(const char* src, char* dst) {
  // Never longer than the source, so front to back works in place.
  size_t o = 0;
  for (const char* p = src; *p != 0;) {
    uint32 cp;
    bool valid;
    p += DecodeUtf8Char(p, &cp, &valid);
    int c = valid ? ToCp437(cp) : -1;
    dst[o++] = c < 0 ? '?' : (char)c;
  }
  dst[o] = 0;
}

int UpperOem(int c) {
  uint8 oem = (uint8)c;
  uint32 cp = FromCp437(oem);
  uint32 upper = SimpleUpper(cp);
  if (upper == cp) return oem;
  int back = ToCp437(upper);
  return back < 0 ? oem : back;
}

int CompareNoCase(const char* a, const char* b) {
  for (;;) {
    uint32 ca = TakeFolded(&a, (size_t)-1);
    uint32 cb = TakeFolded(&b, (size_t)-1);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  const char* endA = a + strnlen(a, n);
  const char* endB = b + strnlen(b, n);
  for (;;) {
    uint32 ca = TakeFolded(&a, (size_t)(endA - a));
    uint32 cb = TakeFolded(&b, (size_t)(endB - b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}
