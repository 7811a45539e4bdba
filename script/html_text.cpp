// Plain text to simple HTML and HTML to plain text, for the text views and their fallback.
#include "script/html_text.h"

#include <string.h>

#include "fsys/textconv.h"

namespace {
// Placed in front of every converted text. Its own "</style>" makes the result pass HasClosingTag,
// so later readers treat it as HTML and skip the style block.
const char kStylePrefix[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

bool StartsNoCase(const char* text, const char* prefix) {
  return CompareNoCaseN(text, prefix, strlen(prefix)) == 0;
}
}  // namespace

bool HasClosingTag(const char* text) {
  for (const char* p = strstr(text, "</"); p != nullptr; p = strstr(p + 1, "</")) {
    for (int i = 2; i < 20 && p[i] != 0; i++)
      if (p[i] == '>') return true;
  }
  return false;
}

void TextToHtml(char* buffer) {
  size_t len = strlen(buffer);
  char* out = static_cast<char*>(MemAlloc(len * 6 + 256));
  if (out == nullptr) return;
  size_t o = strlen(kStylePrefix);
  memcpy(out, kStylePrefix, o);
  for (size_t i = 0; i < len;) {
    char c = buffer[i];
    // A run of two or more CRLF pairs becomes one "<br>" fewer than it has pairs: three pairs give
    // two "<br>". A single CRLF is copied unchanged. The reads past i stop at the terminator
    // through the && chain.
    if (c == '\r' && buffer[i + 1] == '\n' && buffer[i + 2] == '\r' && buffer[i + 3] == '\n') {
      size_t pairs = 0;
      while (buffer[i] == '\r' && buffer[i + 1] == '\n') {
        pairs++;
        i += 2;
      }
      for (size_t k = 1; k < pairs; k++) {
        memcpy(out + o, "<br>", 4);
        o += 4;
      }
      continue;
    }
    // The second and later blanks of a run become "&nbsp;", so "a   b" gives "a &nbsp;&nbsp;b".
    // Six output bytes per input byte plus the prefix is the worst case the buffer size allows.
    if (c == ' ' && i > 0 && buffer[i - 1] == ' ') {
      memcpy(out + o, "&nbsp;", 6);
      o += 6;
    } else {
      out[o++] = c;
    }
    i++;
  }
  out[o] = 0;
  // The result goes back into the caller's buffer, which therefore needs the same 6 * length + 256
  // bytes.
  memcpy(buffer, out, o + 1);
  MemFree(out);
}

char* HtmlToPlainText(const char* text) {
  // Only text with a closing tag gets HTML handling of raw line ends and entities; plain text
  // keeps them.
  bool html = HasClosingTag(text);
  size_t len = strlen(text);
  char* out = static_cast<char*>(MemAlloc(len * 2 + 16));
  if (out == nullptr) return nullptr;
  size_t o = 0;
  auto endsWithBlank = [&]() { return o > 0 && out[o - 1] == ' '; };
  const char* p = text;
  while (*p != 0) {
    char c = *p;
    if (c == '<') {
      // Both breaks are emitted before the tag itself is skipped below. A tag with no ">" drops
      // the rest of the text.
      if (StartsNoCase(p, "</p>")) {
        memcpy(out + o, "\r\n\r\n", 4);
        o += 4;
      } else if (StartsNoCase(p, "<br>")) {
        memcpy(out + o, "\r\n", 2);
        o += 2;
      }
      if (StartsNoCase(p, "<style>")) {
        const char* end = p + 7;
        while (*end != 0 && !StartsNoCase(end, "</style>")) end++;
        p = *end != 0 ? end + 8 : end;
      } else {
        const char* end = strchr(p, '>');
        p = end != nullptr ? end + 1 : p + strlen(p);
      }
      continue;
    }
    // In HTML a raw line end becomes one blank, and none at the start or after a blank: "a\r\nb"
    // gives "a b".
    if (html && (c == '\r' || c == '\n')) {
      if (o > 0 && !endsWithBlank()) out[o++] = ' ';
      p++;
      continue;
    }
    // An entity with a ";" within 20 characters is dropped, not decoded. Without such a ";" the
    // "&" is kept as text.
    if (html && c == '&') {
      const char* semi = nullptr;
      for (int i = 1; i <= 20 && p[i] != 0; i++)
        if (p[i] == ';') {
          semi = p + i;
          break;
        }
      if (semi != nullptr) {
        p = semi + 1;
        continue;
      }
    }
    // Blank runs collapse to one in both modes.
    if (c == ' ' && endsWithBlank()) {
      p++;
      continue;
    }
    out[o++] = c;
    p++;
  }
  out[o] = 0;
  return out;
}

char* FallbackPlainText(const char* text) {
  size_t len = strlen(text);
  // Sized for TextToHtml, which converts in place.
  char* buffer = static_cast<char*>(MemAlloc(len * 6 + 256));
  if (buffer == nullptr) return nullptr;
  memcpy(buffer, text, len + 1);
  if (!HasClosingTag(buffer)) TextToHtml(buffer);
  char* plain = HtmlToPlainText(buffer);
  MemFree(buffer);
  return plain;
}

void ComposeHtmlDocument(const char* text, bool utf8, char* doc) {
  strcpy(doc, "<html>");
  if (utf8)
    strcat(doc, "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">"
                "</head>");
  const char* start = text;
  while (*start == ' ') start++;
  if (StartsNoCase(start, "<html>")) {
    strcat(doc, start + 6);
  } else {
    strcat(doc, text);
    strcat(doc, "</html>");
  }
  // The test is on text, not doc: doc may end with the "</html>" added above and would then always
  // pass.
  if (!HasClosingTag(text)) TextToHtml(doc);
}
