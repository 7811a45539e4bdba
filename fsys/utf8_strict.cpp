// Strict UTF-8 to UTF-16 for texts that zop writes into archives and installers.
#include "fsys/utf8_strict.h"

#include <stdint.h>

// Decodes all of text into out, which is cleared first. At the first broken rule it returns false
// and leaves in out only the units decoded before that byte.
bool Utf8ToUtf16Strict(const std::string& text, std::u16string& out) {
  out.clear();
  const uint8_t* s = (const uint8_t*)text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    uint32_t c = s[i];
    size_t extra;
    uint32_t min;
    if (c < 0x80) {
      extra = 0, min = 0;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, c &= 0x07;
    } else {
      return false;
    }
    if (c == 0 && extra == 0) return false;  // an embedded zero ends every name early
    // n - i - 1 counts the bytes after the lead and cannot wrap, since i < n. A three-byte lead in
    // the last but one byte gives 1 < 2 and fails.
    if (n - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; k++) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // min rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c >= 0x10000) {
      // For U+1F600 the subtraction gives 0xF600, so the units are D83D then DE00. c & 0x3FF
      // equals the low ten bits of c - 0x10000 because 0x10000 is a multiple of 0x400.
      out.push_back((char16_t)(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back((char16_t)(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back((char16_t)c);
    }
    i += extra + 1;
  }
  return true;
}
