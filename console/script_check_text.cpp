// The script check's look at the text itself: unknown keywords and what was probably meant,
// block lines that are commands too, the script's bytes, and formatted text.
#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "console/script_check.h"
#include "console/script_reading.h"
#include "fsys/textconv.h"
#include "script/rich_text.h"

namespace {

// CheckKeyword indexes this array with line.command, so its order has to follow the numbering of
// the KW_ values.
const char* const kKeywordNames[] = {"Delete",   "Text",    "Title",   "Path",     "Silent",
                                     "Overwrite", "Setup",  "TempMode", "License", "Presetup",
                                     "ExtSign",  "Shortcut", "SavePath"};

// Lowers ASCII only: bytes above 127 pass unchanged, whatever the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool StartsNoCase(const std::string& text, const char* prefix) {
  size_t n = strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; i++)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

// Why an unknown keyword is not the keyword it resembles, or empty when it resembles none.
std::string NearKeyword(const std::string& word) {
  // The first stage catches a whole keyword padded with blanks or tabs: " Path " trims to "Path",
  // and because its length differed it gets the blanks hint.
  std::string trimmed = word;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
  size_t lead = trimmed.find_first_not_of(" \t");
  trimmed = lead == std::string::npos ? std::string() : trimmed.substr(lead);
  for (const char* k : kKeywordNames) {
    if (trimmed.size() == strlen(k) && StartsNoCase(trimmed, k) && trimmed.size() != word.size())
      return std::string("blanks around a keyword belong to it: did you mean ") + k + "?";
  }
  // The second stage catches a keyword followed by a non-letter. "Path C:\App" suggests
  // "Path=C:\App", with one space or colon after the keyword dropped from the suggestion.
  for (const char* k : kKeywordNames) {
    size_t n = strlen(k);
    if (word.size() > n && StartsNoCase(word, k) && !isalpha(static_cast<unsigned char>(word[n])))
      return std::string("a keyword ends at \"=\": did you mean ") + k + "=" +
             word.substr(n + (word[n] == ' ' || word[n] == ':' ? 1 : 0)) + "?";
  }
  // The third stage catches a keyword with letters after it ("Pathname") or an abbreviation of at
  // least three letters ("Over"). The first keyword in array order that matches either test wins.
  for (const char* k : kKeywordNames) {
    if (word.size() > strlen(k) && StartsNoCase(word, k))
      return std::string("keywords are whole words: did you mean ") + k + "?";
    if (word.size() >= 3 && word.size() < strlen(k) && StartsNoCase(k, word.c_str()))
      return std::string("keywords are written in full: did you mean ") + k + "?";
  }
  // The last stage is the nearest keyword by WordDistance, which must be below 2, or below 3 for
  // words of five or more characters. Only a strictly smaller distance replaces best, so on a tie
  // the earlier keyword is kept.
  const char* best = nullptr;
  size_t bestDistance = word.size() >= 5 ? 3 : 2;
  for (const char* k : kKeywordNames) {
    size_t d = WordDistance(word, k);
    if (d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  if (best != nullptr) return std::string("did you mean ") + best + "?";
  return std::string();
}

// Collects what the installer's own text view leaves out.
class DroppedHtml : public RichSink {
 public:
  // Only the pieces passed to Dropped matter here; text and breaks are ignored.
  void Text(const char*, size_t, unsigned, const char*, size_t) override {}
  void Break(RichBreak, int) override {}
  void Dropped(bool tag, const char* text, size_t length) override {
    std::string piece(text, length);
    if (tag) {
      // A closing tag counts under its opening name and case is folded, so "</FONT>" and "<font>"
      // make one entry.
      std::string name = piece[0] == '/' ? piece.substr(1) : piece;
      for (char& c : name) c = Lower(c);
      // Structure that a browser does not show either, and comments.
      static const char* const kQuiet[] = {"html", "head", "body", "meta", "span", "!doctype"};
      for (const char* q : kQuiet)
        if (name == q) return;
      // Comments (tags starting "!--") and empty names are not reported.
      if (name.compare(0, 3, "!--") == 0 || name.empty()) return;
      tags.insert("<" + name + ">");
    } else if (length > 2 && piece.back() == ';') {
      entities.insert(piece);  // "&copy;": a "&" without a ";" is shown as the author wrote it
    }
  }
  // The sets keep each name once and in sorted order, which is the order Joined lists them in.
  std::set<std::string> tags, entities;
};

std::string Joined(const std::set<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

void CheckKeyword(const ReadLine& line, WarningList& out) {
  // For a line inside a text block, only a clash with a command matters; unknown words there are
  // just text.
  if (line.blockOwner != 0) {
    // A line of a text block is also read as a command of the script.
    if (line.command != KW_NONE)
      out.push_back({line.number, "this line of the text block of line " +
                                      std::to_string(line.blockOwner) + " is also read as the " +
                                      kKeywordNames[line.command] +
                                      " command (start the line with another word)"});
    return;
  }
  // A line with a known command needs no keyword check.
  if (line.command != KW_NONE) return;
  const std::string& word = line.keyword;
  size_t lead = word.find_first_not_of(" \t");
  if (lead == std::string::npos) {
    // A blank keyword is reported only when the line has an "=", as in "=value"; a wholly blank
    // line passes.
    if (line.hasEquals) out.push_back({line.number, "a line without a keyword is ignored"});
    return;  // an empty or blank line
  }
  // The byte order mark's bytes compare unchanged here, because Lower alters only A to Z.
  if (StartsNoCase(word, "\xEF\xBB\xBF")) {
    out.push_back({line.number, "the script begins with a UTF-8 byte order mark, which makes the "
                                "first keyword unknown (save the script without it)"});
    return;
  }
  if (word[0] == '{' || word[0] == '}') {
    out.push_back({line.number, std::string("a \"") + word[0] +
                                    "\" line outside a text block is ignored (only License and "
                                    "Text without \"=\" take a block)"});
    return;
  }
  // Comment styles starting ";", "#" or "/" are judged from the first non-blank character, but
  // "rem " must begin the word itself.
  char first = word[lead];
  if (first == ';' || first == '#' || first == '/' || StartsNoCase(word, "rem ")) {
    out.push_back({line.number, "the script has no comments: this line is ignored"});
    return;
  }
  std::string hint = NearKeyword(word);
  out.push_back({line.number, "unknown keyword \"" + word + "\": the line is ignored" +
                                  (hint.empty() ? std::string() : " (" + hint + ")")});
}

void CheckBytes(const std::string& script, WarningList& out) {
  // A UTF-16 byte order mark ends the byte checks at once, since every later byte test would
  // misread two-byte text.
  if (script.size() >= 2 && ((script[0] == '\xFF' && script[1] == '\xFE') ||
                             (script[0] == '\xFE' && script[1] == '\xFF'))) {
    out.push_back({0, "the script is UTF-16 text: the installer reads bytes of the ANSI code "
                      "page (save it as Windows-1252 or another ANSI code page)"});
    return;
  }
  int line = 1;
  bool utf8Said = false, controlSaid = false;
  for (size_t i = 0; i < script.size(); i++) {
    unsigned char c = static_cast<unsigned char>(script[i]);
    // Nothing after a zero byte is checked, matching what the warning says the installer does.
    if (c == 0) {
      out.push_back({line, "a zero byte ends the script here: the rest is ignored"});
      return;
    }
    // LF, CRLF and lone CR all end a line: a CR directly followed by LF is counted once, at the
    // LF.
    if (c == '\n' || (c == '\r' && (i + 1 >= script.size() || script[i + 1] != '\n'))) line++;
    // Only the first control character and the first UTF-8 sequence are reported, so each gives at
    // most one warning.
    if (c < 32 && c != '\t' && c != '\r' && c != '\n' && !controlSaid) {
      controlSaid = true;
      out.push_back({line, "a control character (byte " + std::to_string(c) +
                               ") is part of the text"});
    }
    // A whole UTF-8 sequence of two to four bytes: text saved as UTF-8, not in the ANSI
    // code page in which the installer reads it.
    if (c >= 0xC2 && c <= 0xF4 && !utf8Said && !(i == 0 && script.compare(0, 3, "\xEF\xBB\xBF") == 0)) {
      // The lead byte gives the length: C2..DF two bytes, E0..EF three, F0..F4 four. Every
      // following byte must be a 10xxxxxx continuation byte, as in C3 A9. A byte order mark at the
      // very start is left to CheckKeyword.
      size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      bool sequence = i + n <= script.size();
      for (size_t k = 1; sequence && k < n; k++)
        sequence = (static_cast<unsigned char>(script[i + k]) & 0xC0) == 0x80;
      if (sequence) {
        utf8Said = true;
        out.push_back({line, "\"" + script.substr(i, n) + "\" is UTF-8: the installer reads "
                             "the script in the ANSI code page of Windows (Windows-1252 in "
                             "Western Europe and America) and shows other characters (save "
                             "the script in that code page)"});
      }
    }
  }
}

void CheckFormattedText(int line, const char* command, const std::string& text, WarningList& out) {
  DroppedHtml dropped;
  // RenderRichText drives the sink, and only what it hands to Dropped ends up in the two warnings
  // below.
  RenderRichText(text.c_str(), dropped);
  if (!dropped.tags.empty())
    out.push_back({line, std::string(command) + ": where the system's browser control is "
                         "missing the installer's own view leaves out " + Joined(dropped.tags) +
                         " (it shows b, i, u, h1-h6, p, div, br, ul, ol, li and a)"});
  if (!dropped.entities.empty())
    out.push_back({line, std::string(command) + ": where the system's browser control is "
                         "missing " + Joined(dropped.entities) + " shows as written (use " +
                         "&amp; &lt; &gt; &quot; &apos; &nbsp; or &#NNN; below 256)"});
}
