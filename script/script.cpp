// The installer script's syntax and the platform-independent decisions of its commands.
#include "script/script.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fsys/pathname.h"
#include "fsys/textconv.h"

#ifdef _WIN32
#include "fsys/win32/winapi.h"
#endif

namespace {
// The position of each name is its ScriptKeyword value, so this order must follow the enum from
// KW_DELETE to KW_SAVEPATH; MatchKeyword casts the index directly.
const char* const kKeywords[] = {"Delete", "Text",     "Title",    "Path",    "Silent",
                                 "Overwrite", "Setup", "TempMode", "License", "Presetup",
                                 "ExtSign",   "Shortcut", "SavePath"};

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
}  // namespace

ScriptKeyword MatchKeyword(const char* keyword) {
  for (int i = 0; i < static_cast<int>(sizeof(kKeywords) / sizeof(kKeywords[0])); i++)
    if (CompareNoCase(keyword, kKeywords[i]) == 0) return static_cast<ScriptKeyword>(i);
  return KW_NONE;
}

// Copies up to 4095 characters before a zero or line end, then steps over one break: "\r\n", a
// lone "\r" or a lone "\n". For "abc\r\ndef" the line is "abc" and the result points at "d". A
// 5000-character line yields its first 4095 characters with split set, and the result points at
// the next character.
const char* ReadRawLine(const char* pos, char* line, bool* split) {
  size_t n = 0;
  while (pos[n] != 0 && !IsLineEnd(pos[n]) && n < kScriptLineSize - 1) n++;
  memcpy(line, pos, n);
  line[n] = 0;
  const char* next = pos + n;
  *split = false;
  if (*next == '\r') {
    next++;
    if (*next == '\n') next++;
  } else if (*next == '\n') {
    next++;
  } else if (*next != 0) {
    *split = true;  // cut for length: the rest is the next line
  }
  // Null means no text follows, not that nothing was read: the line just copied, such as "def"
  // from "abc\r\ndef", is still valid, and a text ending in a break gives no empty last line.
  return *next != 0 ? next : nullptr;
}

void ExpandEnvironment(const char* in, char* out, size_t size, ScriptNotes* notes) {
#ifdef _WIN32
  (void)notes;
  // The returned count includes the terminating zero, so need > size means the buffer was too
  // small; then, as on failure (zero), the input is copied unexpanded.
  DWORD need = ExpandEnvironmentStringsA(in, out, static_cast<DWORD>(size));
  if (need == 0 || need > size) CopyText(out, in, size);
#else
  size_t o = 0;
  const char* p = in;
  bool fits = true;
  while (*p != 0) {
    const char* value = nullptr;
    size_t skip = 1;
    // A reference needs at least one character between two percent signs: for "%%" the first "%"
    // is copied and scanning resumes at the second, which may open the next reference.
    if (*p == '%') {
      const char* close = strchr(p + 1, '%');
      if (close != nullptr && close > p + 1) {
        char name[256];
        size_t len = static_cast<size_t>(close - p - 1);
        if (len < sizeof(name)) {
          memcpy(name, p + 1, len);
          name[len] = 0;
          // With notes, the checked machine's variables replace the process environment entirely.
          value = notes != nullptr ? notes->Variable(name) : getenv(name);
          // skip covers the name and both percent signs: "%HOME%/x" has len 4 and skip 6, so
          // scanning resumes at "/".
          if (value != nullptr) skip = len + 2;
          // For an unknown name only the opening "%" is consumed, so the name is copied as text
          // and its closing "%" can start another reference: in "%A%B%" with A unknown, "%B%" is
          // still expanded.
          if (value == nullptr && notes != nullptr) notes->Note(SN_UNKNOWN_VARIABLE, name);
        }
      }
    }
    if (value == nullptr) {
      // One byte is kept for the terminator; running out stops the copy, and the whole input then
      // replaces the partial result.
      if (o + 1 >= size) { fits = false; break; }
      out[o++] = *p;
    } else {
      size_t len = strlen(value);
      if (o + len >= size) { fits = false; break; }
      memcpy(out + o, value, len);
      o += len;
    }
    p += skip;
  }
  out[o] = 0;
  if (!fits) CopyText(out, in, size);
#endif
}

// The line is cut at its first "=", so later ones belong to the value: "Path=C:\x=y" gives keyword
// "Path" and value "C:\x=y". The keyword is not trimmed, and a line without "=" becomes the
// keyword with an empty value.
const char* ParseScriptLine(const char* pos, char* keyword, char* value, bool* hasEquals,
                            bool* split, ScriptNotes* notes) {
  char line[kScriptLineSize];
  const char* next = ReadRawLine(pos, line, split);
  char* equals = strchr(line, '=');
  *hasEquals = equals != nullptr;
  if (equals != nullptr) {
    *equals = 0;
    ExpandEnvironment(equals + 1, value, kScriptLineSize, notes);
  } else {
    value[0] = 0;
  }
  CopyText(keyword, line, kScriptLineSize);
  return next;
}

// Quotes group text that contains commas and are removed, a doubled quote gives one quote, and
// only commas outside quotes separate fields. Characters beyond 4095 are dropped without a note.
const char* SplitField(const char* pos, char* field, ScriptNotes* notes) {
  size_t n = 0;
  bool quoted = false;
  bool atStart = true;
  const char* p = pos;
  auto put = [&](char c) {
    if (n < kScriptLineSize - 1) field[n++] = c;
  };
  while (*p != 0) {
    char c = *p;
    if (c == '"') {
      // Without this case the doubled-quote rule below would turn a lone "" into a literal quote;
      // with it, "",x gives an empty field and then x.
      if (!quoted && atStart && p[1] == '"' && (p[2] == ',' || p[2] == 0)) {
        p += 2;  // "" alone: an empty quoted field
        atStart = false;
        continue;
      }
      if (p[1] == '"') {  // a doubled quote is one quote character
        put('"');
        p += 2;
        atStart = false;
        continue;
      }
      // A closing quote only ends the quoting; text after it continues the same field, so "a b"c
      // gives a bc.
      if (quoted) {
        quoted = false;
        p++;
        continue;
      }
      // A quote opens a quoted part only if another quote follows somewhere in the rest of the
      // value, even beyond a comma.
      if (strchr(p + 1, '"') != nullptr) {
        quoted = true;
        p++;
        atStart = false;
        continue;
      }
      put(c);  // a lone quote is an ordinary character
      if (notes != nullptr) notes->Note(SN_LONE_QUOTE, "");
      p++;
      atStart = false;
      continue;
    }
    // Blanks and tabs after the separator are skipped, but blanks before it stay in the field. A
    // trailing comma returns a position at the terminator, not null, so "a," yields a second,
    // empty field.
    if (c == ',' && !quoted) {
      p++;
      while (*p == ' ' || *p == '\t') p++;
      field[n] = 0;
      return p;
    }
    put(c);
    p++;
    atStart = false;
  }
  field[n] = 0;
  return nullptr;
}

// For "a,b,c" with count 2 the fields are "a" and "b", and "c" only goes to SN_EXTRA_FIELDS.
void SplitFields(const char* value, char (*fields)[kScriptLineSize], int count,
                 ScriptNotes* notes) {
  const char* p = value;
  for (int i = 0; i < count; i++) {
    if (p != nullptr)
      p = SplitField(p, fields[i], notes);
    else
      fields[i][0] = 0;
  }
  if (p != nullptr && notes != nullptr) notes->Note(SN_EXTRA_FIELDS, p);
}

// The buffer holds kTextBlockLimit bytes of text plus the terminator. Each line is stored with
// trailing spaces removed and "\r\n" appended, except a line cut for length, which is joined to
// its continuation.
char* ReadTextBlock(const char* pos, ScriptNotes* notes) {
  char* block = static_cast<char*>(MemAlloc(kTextBlockLimit + 5));
  if (block == nullptr) return nullptr;
  size_t used = 0;
  char line[kScriptLineSize];
  const char* stop = nullptr;  // the line that ended the block (for the notes)
  while (pos != nullptr) {
    bool split = false;
    const char* start = pos;
    pos = ReadRawLine(pos, line, &split);
    // An opening "{" line is skipped only before anything is stored; even an empty line before it
    // counts as text, since it adds "\r\n".
    if (line[0] == '{' && used == 0) continue;
    // Any line beginning with "}" ends the block, whatever follows the brace, and is not stored.
    if (line[0] == '}') {
      stop = start;
      break;
    }
    size_t len = strlen(line);
    while (len > 0 && line[len - 1] == ' ') len--;
    size_t add = len + (split ? 0 : 2);
    // A line that would pass the limit with its break is left out along with everything after it:
    // with 65530 bytes stored, "ab" needs 4 and ends the block there.
    if (used + add > kTextBlockLimit) {
      if (notes != nullptr) notes->Note(SN_BLOCK_FULL, "");
      stop = start;
      break;
    }
    memcpy(block + used, line, len);
    used += len;
    if (!split) {
      block[used++] = '\r';
      block[used++] = '\n';
    }
  }
  block[used] = 0;
  if (notes != nullptr) {
    // stop stays null when the text ran out before a "}" line.
    if (stop == nullptr) notes->Note(SN_BLOCK_OPEN, "");
    notes->BlockEnd(stop);
  }
  return block;
}

// Level 1 is kept whatever the value; otherwise a leading digit becomes the level ("5x" gives 5)
// and anything else, the empty value included, gives 2.
int SilentLevelAfter(int level, const char* value, ScriptNotes* notes) {
  bool digit = value[0] >= '0' && value[0] <= '9';
  if (notes != nullptr) {
    if (level == 1) notes->Note(SN_SILENT_KEPT, "");
    if (!digit) notes->Note(SN_SILENT_NO_DIGIT, "");
    if (digit && value[1] != 0) notes->Note(SN_SILENT_MORE, value + 1);
  }
  if (level == 1) return 1;
  if (digit) return value[0] - '0';
  return 2;
}

// An empty value acts like "1" without a note; any other first character outside 0, 1 and 2 leaves
// both flags as they were.
void ApplyOverwrite(const char* value, bool* overwriteAll, bool* skipAll, ScriptNotes* notes) {
  if (notes != nullptr && value[0] != 0) {
    if (strchr("012", value[0]) == nullptr) notes->Note(SN_OVERWRITE_IGNORED, "");
    else if (value[1] != 0) notes->Note(SN_OVERWRITE_MORE, value + 1);
  }
  switch (value[0]) {
    case 0:
    case '1':
      *overwriteAll = true;
      *skipAll = false;
      break;
    case '0':
      *overwriteAll = false;
      *skipAll = false;
      break;
    case '2':
      *overwriteAll = false;
      *skipAll = true;
      break;
    default:
      break;
  }
}

// A leading quote is skipped and a trailing one removed. ".\x" becomes "x", a value starting with
// "\" or a drive such as "C:" is used as is, and anything else goes under programFiles:
// "C:\Program Files" and "App" give "C:\Program Files\App".
bool ResolveScriptPath(const char* value, const char* programFiles, char* out) {
  const char* v = value;
  if (*v == '"') v++;
  if (strlen(v) >= kNameSize) return false;
  if (v[0] == '.' && v[1] == '\\') {
    CopyText(out, v + 2, kNameSize);
  } else if (v[0] == '\\' || (v[0] != 0 && v[1] == ':')) {
    CopyText(out, v, kNameSize);
  } else {
    CopyText(out, programFiles, kNameSize);
    size_t len = strlen(out);
    if (len > 0 && *LastCharOf(out) != '\\' && len + 1 < kNameSize) {
      out[len++] = '\\';
      out[len] = 0;
    }
    if (len + strlen(v) < kNameSize - 1) strcpy(out + len, v);
  }
  size_t len = strlen(out);
  if (len > 0 && out[len - 1] == '"') out[len - 1] = 0;
  return true;
}

// Without a comma, "Continue?@Setup" splits at its first "@" into question and title; with a
// comma, or without "@", the value is read as two quoted fields.
void SplitTempQuestion(const char* value, char* question, char* title) {
  char raw[kScriptLineSize];
  bool haveTitle = false;
  title[0] = 0;
  CopyText(raw, value, sizeof(raw));
  if (strchr(value, ',') == nullptr) {
    char* at = strchr(raw, '@');
    if (at != nullptr) {
      *at = 0;
      CopyText(title, at + 1, 512);
      haveTitle = true;
    }
  }
  if (!haveTitle) {
    char (*fields)[kScriptLineSize] =
        static_cast<char (*)[kScriptLineSize]>(MemAlloc(2 * kScriptLineSize));
    // If the field buffer cannot be allocated, the question is empty and the title stays cleared.
    if (fields == nullptr) {
      question[0] = 0;
      return;
    }
    SplitFields(value, fields, 2);
    CopyText(raw, fields[0], sizeof(raw));
    CopyText(title, fields[1], 512);
    MemFree(fields);
  }
  size_t n = 0;
  // "\n" becomes a line break and "\\" one backslash; other backslashes stay. At most 2048
  // characters are written, so the terminator fits in 2049 bytes.
  for (const char* p = raw; *p != 0 && n < 2048; p++) {
    if (p[0] == '\\' && p[1] == 'n') {
      question[n++] = '\n';
      p++;
    } else if (p[0] == '\\' && p[1] == '\\') {
      question[n++] = '\\';
      p++;
    } else {
      question[n++] = *p;
    }
  }
  question[n] = 0;
}

char ShortcutKind(const char* field1) {
  char c = field1[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // An empty field or any first character other than s, p or t, in either case, gives 'D'.
  return (c == 'S' || c == 'P' || c == 'T') ? c : 'D';
}

// A quoted field gives the text inside the quotes as target and everything after the closing
// quote, leading blank included, as arguments; an unclosed quote makes the rest the target.
void SplitShortcutTarget(const char* field2, FileExistsFn exists, char* target, char* args) {
  args[0] = 0;
  if (field2[0] == '"') {
    const char* close = strchr(field2 + 1, '"');
    if (close == nullptr) {
      CopyText(target, field2 + 1, kNameSize);
    } else {
      size_t len = static_cast<size_t>(close - field2 - 1);
      if (len >= kNameSize) len = kNameSize - 1;
      memcpy(target, field2 + 1, len);
      target[len] = 0;
      CopyText(args, close + 1, kNameSize);
    }
    return;
  }
  CopyText(target, field2, kNameSize);
  // Otherwise every prefix ending before a blank or "/" is tried and the longest existing one
  // wins: for "C:\My App\run.exe -q" with only the full program existing, "-q" becomes the
  // arguments.
  if (exists(field2)) return;
  char candidate[kNameSize];
  size_t best = 0;
  for (size_t i = 1; field2[i] != 0 && i < kNameSize; i++) {
    if (field2[i] != ' ' && field2[i] != '/') continue;
    memcpy(candidate, field2, i);
    candidate[i] = 0;
    if (exists(candidate)) best = i;
  }
  // No existing prefix leaves the whole field as target. A split at "/" keeps the slash in the
  // arguments.
  if (best == 0) return;
  target[best] = 0;
  const char* rest = field2 + best;
  if (*rest == ' ')
    while (*rest == ' ') rest++;
  CopyText(args, rest, kNameSize);
}

// "C:\Tools\app.exe" gives "app.exe.lnk", while "Help.LNK" stays as it is. The copy stops 4 bytes
// early so ".lnk" still fits.
void ShortcutFileName(const char* field5, const char* field2, char* out) {
  const char* source = field5[0] != 0 ? field5 : field2;
  const char* name = source;
  for (const char* p = source; *p != 0; p = NextChar(p))
    if (*p == '\\' || *p == '/') name = p + 1;
  CopyText(out, name, kNameSize - 4);
  const char* dot = strrchr(out, '.');
  if (dot == nullptr || CompareNoCase(dot, ".lnk") != 0) strcat(out, ".lnk");
}

// A quoted program name is scanned from its closing quote to the next blank or "/"; an unclosed
// quote leaves the tail empty. The tail keeps the blank or slash that ended the name.
void ParseCommandLine(const char* commandLine, char* tail, bool* silent) {
  tail[0] = 0;
  *silent = false;
  const char* p = commandLine;
  if (*p == '"') {
    p = strchr(p + 1, '"');
    if (p == nullptr) return;
  }
  while (*p != 0 && *p != ' ' && *p != '/') p++;
  if (*p == 0) return;
  CopyText(tail, p, kNameSize);
  int quotes = 0;
  bool nonBlank = false;
  // The switch is "/s" or "-s", either case, standing alone outside quotes; "-" must begin a word,
  // "/" may follow other text. "C:\a b\setup.exe" quoted, then /S, gives tail " /S" with silent
  // set.
  for (const char* s = tail; *s != 0; s++) {
    if (*s != ' ') nonBlank = true;
    if (*s == '"') quotes++;
    if (quotes % 2 != 0) continue;
    bool lead = *s == '/' || (*s == '-' && (s == tail || s[-1] == ' '));
    if (lead && (s[1] == 's' || s[1] == 'S') && (s[2] == 0 || s[2] == ' ')) {
      *silent = true;
      break;
    }
  }
  if (!nonBlank) tail[0] = 0;
}

// The program ends at the first blank, at the closing quote of a quote, or before a "/" joined to
// it: "setup/s" gives "setup" and "/s". After a quoted program the parameters keep their leading
// blank.
bool SplitProgramCommand(const char* command, char* program, char* params, size_t paramsSize) {
  program[0] = params[0] = 0;
  const char* start = command;
  const char* end = nullptr;
  const char* paramStart = nullptr;
  for (const char* p = command; *p != 0; p++) {
    if (*p == '"') {
      const char* close = strchr(p + 1, '"');
      if (close != nullptr) {
        end = close;
        paramStart = close + 1;
      }
      break;
    }
    if (*p == ' ') {
      end = p;
      paramStart = p + 1;
      break;
    }
    if (p[1] == '/') {  // "setup/s": the switch starts the parameters
      end = p + 1;
      paramStart = p + 1;
      break;
    }
  }
  if (*start == '"') start++;
  if (end == nullptr) end = start + strlen(start);
  if (end < start) end = start;
  size_t len = static_cast<size_t>(end - start);
  if (len >= kNameSize) len = kNameSize - 1;
  memcpy(program, start, len);
  program[len] = 0;
  if (paramStart != nullptr) CopyText(params, paramStart, paramsSize);
  return program[0] != 0;
}

// Tails from ParseCommandLine start with the blank or slash that ended the program name, so
// "setup" and "/s" give "setup /s".
void AppendCommandTail(char* command, size_t size, const char* tail) {
  if (tail[0] == 0) return;
  size_t len = strlen(command);
  if (tail[0] != ' ' && len + 1 < size) {
    command[len++] = ' ';
    command[len] = 0;
  }
  CopyText(command + len, tail, size - len);
}

// Both counts are divided by 256 together so that done*100 stays within 64 bits. For 1,500,000 of
// 3,000,000 the values become 5859 and 11718, giving 50. A zero total gives 0; done beyond total
// gives 100.
int ProgressPercent(int64 total, int64 done) {
  uint64 t = static_cast<uint64>(total), d = static_cast<uint64>(done);
  if (d > 1000000) {
    d >>= 8;
    t >>= 8;
  }
  while (d > 0x1000000) {  // counts of 4 GiB and more: keep scaling down
    d >>= 8;
    t >>= 8;
  }
  if (t == 0) return 0;
  if (d > t) return 100;
  return static_cast<int>(d * 100 / t);
}

// "C:\Setup\app.exe" becomes "C%%Setup%app.exe".
void DestinationValueName(const char* scriptPath, char* out, size_t size) {
  CopyText(out, scriptPath, size);
  for (char* p = out; *p != 0; p = NextChar(p))
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

// Paths under 4 characters, such as "D:", count as roots. Otherwise the root part is 3 or 2
// characters for a drive, through the share's backslash for a network path, or 1; the path is a
// root only when nothing follows it. "C:\a" is not a root; "\\srv\share" is.
bool IsRootFolder(const char* path) {
  size_t len = strlen(path);
  if (len < 4) return true;
  size_t root = 0;
  if (path[0] != 0 && path[1] == ':') {
    root = path[2] == '\\' ? 3 : 2;
  } else if (path[0] == '\\' && path[1] == '\\') {
    const char* server = strchr(path + 2, '\\');
    const char* share = server != nullptr ? strchr(server + 1, '\\') : nullptr;
    root = share != nullptr ? static_cast<size_t>(share - path) + 1 : len;
  } else {
    root = 1;
  }
  return root >= len;
}

// Each folder part is checked on its own: one made only of two or more dots and blanks, such as
// ".." or ". .", names a parent, while "a..b" and "." do not.
bool DeleteMaskLeavesFolder(const char* mask) {
  if (mask[0] == '\\' || mask[0] == '/') return true;  // from the root of the drive
  size_t dots = 0, others = 0;
  for (const char* p = mask;; p = NextChar(p)) {
    if (*p == ':') return true;  // another drive (or a stream of some file)
    if (*p == 0 || *p == '\\' || *p == '/') {
      // ".." and its forms with more dots or trailing blanks name the parent folder.
      if (dots >= 2 && others == 0) return true;
      if (*p == 0) return false;
      dots = others = 0;
    } else if (*p == '.') {
      dots++;
    } else if (*p != ' ') {
      others++;
    }
  }
}
