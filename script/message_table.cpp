// The message table: finding it in the program's file, decoding it, and looking up texts.
#include "script/message_table.h"

#include <string.h>

#include "archive/format.h"
#include "fsys/crc32.h"
#include "core/text_copy.h"
#include "fsys/diskfile.h"

// Filled by LoadMessageTableFile or SetMessageTableText and emptied by FreeMessageTable.
MessageTable gMessageTable;

namespace {
// The marker is kept out of the program's data: only its tail stands here, after a zero
// byte, so the program's own file never matches it.
const char kMarkerTail[] = "\0*messages***";
// Two "*" plus these 11 bytes make the 13 bytes of kMessageMarkerSize that MarkerAt checks and
// MessageMarker writes.
constexpr size_t kMarkerTailUsed = 11;  // "*messages**"

// At most 64 blocks are read. Each advances by 8192 - 16 = 8176 bytes, so the search only looks at
// positions below 64 × 8176 = 523,264.
constexpr int32 kSearchBlock = 8192;
// The last 16 bytes of each block are left for the next one. A 13-byte marker or a 6-byte
// signature across a boundary is therefore still seen whole, and MarkerAt never reads past the
// bytes read.
constexpr int32 kSearchOverlap = 16;
constexpr int kSearchBlocks = 64;

bool MarkerAt(const uint8* p) {
  return p[0] == '*' && p[1] == '*' && memcmp(p + 2, kMarkerTail + 1, kMarkerTailUsed) == 0;
}

bool SignatureStartAt(const uint8* p) {
  return p[0] == kSig0 && p[1] == kSig1 && p[2] == kSig2 && p[3] == kSig3 && p[4] == kSig4 &&
         p[5] == kSig5;
}

// The file position of the marker, or -1: blocks of 8192 bytes, each starting 16 bytes
// before the end of the one before; the archive's signature ends the search.
int64 SearchBlocks(DiskFile& file, uint8* block) {
  int64 start = 0;
  for (int n = 0; n < kSearchBlocks; n++) {
    file.Seek(start, SeekFrom::Start);
    int32 got = file.ReadOnce(block, kSearchBlock);
    // Fewer than 16 new bytes means the end of the file.
    if (got < kSearchOverlap) return -1;
    for (int32 i = 0; i < got - kSearchOverlap; i++) {
      // A signature first means there is no table, since the table must lie before the archive.
      if (SignatureStartAt(block + i)) return -1;
      if (MarkerAt(block + i)) return start + i;
    }
    start += got - kSearchOverlap;
  }
  return -1;
}

int64 FindMarker(DiskFile& file) {
  uint8* block = static_cast<uint8*>(MemAlloc(kSearchBlock));
  if (block == nullptr) return -1;
  int64 at = SearchBlocks(file, block);
  MemFree(block);
  return at;
}

bool IsIdDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Writes eight lowercase hex digits, most significant first, with no terminator: 0x1a2b gives
// "00001a2b". IsIdDigit accepts the same alphabet.
void IdText(uint32 id, char* out) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 7; i >= 0; i--, id >>= 4) out[i] = kHex[id & 15];
}

// The next entry line after p (past its separator run), or end.
const char* NextLine(const char* p, const char* end) {
  while (p < end && *p != kEntrySeparator) p++;
  while (p < end && *p == kEntrySeparator) p++;
  return p;
}

// Reads decimal digits until a non-digit or until the value reaches 100000. "150*90" gives 150; no
// digits give 0.
int ReadNumber(const char* p) {
  int value = 0;
  for (; *p >= '0' && *p <= '9' && value < 100000; p++) value = value * 10 + (*p - '0');
  return value;
}
}  // namespace

void MessageMarker(char* out) {
  out[0] = out[1] = '*';
  memcpy(out + 2, kMarkerTail + 1, kMarkerTailUsed);
}

size_t DecodeMessageTable(char* text) {
  char* out = text;
  // Each input character yields at most one output character, so writes never pass reads and
  // decoding in place works.
  for (const char* p = text; *p != 0; p++) {
    char c = *p;
    if (c == '\r' || c == '\n') {
      *out++ = kEntrySeparator;
      continue;
    }
    if (c == '\\') {
      char escaped = 0;
      // Only these five escapes are decoded: the bytes a, backslash, n, b give a, line feed, b.
      // Any other backslash is kept, and the next character is read normally.
      switch (p[1]) {
        case 'n': escaped = '\n'; break;
        case 'r': escaped = '\r'; break;
        case 't': escaped = '\t'; break;
        case '"': escaped = '"'; break;
        case '\\': escaped = '\\'; break;
      }
      if (escaped != 0) {
        *out++ = escaped;
        p++;
        continue;
      }
    }
    *out++ = c;
  }
  *out = 0;
  return static_cast<size_t>(out - text);
}

bool SetMessageTableText(MessageTable& table, const char* raw, size_t size) {
  FreeMessageTable(table);
  if (size > kMessageTableMax) size = kMessageTableMax;
  // Always the full size, as in LoadMessageTableFile, whatever size is.
  char* text = static_cast<char*>(MemAlloc(kMessageTableMax + 1024));
  if (text == nullptr) return false;
  if (size > 0) memcpy(text, raw, size);  // an empty table may come without bytes (null)
  text[size] = 0;
  table.text = text;
  table.length = DecodeMessageTable(text);
  return true;
}

void FreeMessageTable(MessageTable& table) {
  MemFree(table.text);
  table.text = nullptr;
  table.length = 0;
  table.rightToLeft = false;
}

bool LoadMessageTableFile(MessageTable& table, const char* fileName, const wchar* wideName) {
  FreeMessageTable(table);
  DiskFile file;
  // A failed open stays silent and just returns false.
  file.ReportErrors = false;
  if (!file.Open(fileName, wideName)) return false;
  int64 at = FindMarker(file);
  if (at < 0) return false;
  char* raw = static_cast<char*>(MemAlloc(kMessageTableMax + 1024));
  if (raw == nullptr) return false;
  // Reading starts at the marker itself, so its bytes begin the table text. ReadOnce may return
  // less than asked, so reads repeat up to kMessageTableMax bytes or the end of the file.
  file.Seek(at, SeekFrom::Start);
  size_t got = 0;
  while (got < kMessageTableMax) {
    int32 n = file.ReadOnce(raw + got, static_cast<int32>(kMessageTableMax - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // got is at most kMessageTableMax, inside the allocation. Decoding stops at the first zero byte,
  // so any bytes after it are ignored.
  raw[got] = 0;
  table.text = raw;
  table.length = DecodeMessageTable(raw);
  return true;
}

uint32 MessageKeyId(const char* key, const char* prefix, int kind) {
  // Any kind other than kKeyMessage hashes the tag "$".
  char tag = kind == kKeyMessage ? 's' : '$';
  // CRC-32 with an all-ones start: the tag, the prefix and the key are chained in one register,
  // and the result is inverted at the end.
  uint32 reg = CrcUpdate(0xFFFFFFFFu, &tag, 1);
  if (prefix != nullptr) reg = CrcUpdate(reg, prefix, strlen(prefix));
  reg = CrcUpdate(reg, key, strlen(key));
  return ~reg;
}

bool TranslateText(const MessageTable& table, const char* key, char* out, size_t outSize,
                   const char* prefix, int kind) {
  // With no room, out is left untouched.
  if (outSize == 0) return false;
  if (table.text != nullptr) {
    char id[8];
    // The id is computed before out is written, so out may be the key's own buffer.
    IdText(MessageKeyId(key, prefix, kind), id);
    const char* end = table.text + table.length;
    for (const char* p = table.text; p < end; p = NextLine(p, end)) {
      // Entry form: the eight id digits, "=", a quote, then the text up to the next separator. The
      // first matching line wins.
      if (end - p < 10 || memcmp(p, id, 8) != 0 || p[8] != '=' || p[9] != '"') continue;
      const char* from = p + 10;
      const char* stop = from;
      while (stop < end && *stop != kEntrySeparator) stop++;
      size_t n = static_cast<size_t>(stop - from);
      // An entry that runs to the table's end without a separator is cut to 255 characters. Every
      // copy is cut to outSize - 1.
      if (stop == end && n > 255) n = 255;
      if (n > outSize - 1) n = outSize - 1;
      memmove(out, from, n);
      out[n] = 0;
      // The last quote in the copied text is cut off, together with everything after it.
      char* quote = strrchr(out, '"');
      if (quote != nullptr) *quote = 0;
      return true;
    }
  }
  // Untranslated, out gets the key itself, unless out already is the key.
  if (out != key) CopyText(out, key, outSize);
  return false;
}

void ParseScale(const char* text, int* horizontal, int* vertical) {
  // "150*90" gives 150 and 90; "*90" gives 0 and 90.
  const char* star = strchr(text, '*');
  if (star == nullptr) {
    *horizontal = *vertical = 100;
    return;
  }
  *horizontal = ReadNumber(text);
  *vertical = ReadNumber(star + 1);
}

int CountMessageEntries(const MessageTable& table) {
  int count = 0;
  const char* end = table.text + table.length;
  // A table with no text gives 0. A line counts when it has the entry form with lowercase hex ids;
  // each line with a repeated id counts again.
  for (const char* p = table.text; p != nullptr && p < end; p = NextLine(p, end)) {
    bool entry = end - p >= 10 && p[8] == '=' && p[9] == '"';
    for (int i = 0; entry && i < 8; i++) entry = IsIdDigit(p[i]);
    if (entry) count++;
  }
  return count;
}
