// The message-table template and the checks of a table before zop sfx places it.
#include "console/lang_table.h"

#include <stdio.h>
#include <string.h>

#include <set>

#include "archive/format.h"
#include "core/messages.h"
#include "script/message_table.h"

namespace {
// Returns exactly kMessageMarkerSize bytes, as filled in by MessageMarker.
std::string Marker() {
  char m[kMessageMarkerSize];
  MessageMarker(m);
  return std::string(m, kMessageMarkerSize);
}

// Writes the escapes named in kHeader; every other byte passes through unchanged. For example,
// a"b\c becomes a\"b\\c.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// The conversions of a text that the module formats (wsprintf): one letter string per
// conversion, its length modifiers included ("s", "lu"); flags, width and precision left
// out; "%%" is no conversion.
std::string Conversions(const char* text) {
  // Example: "%-5lu of %s, 100%%" gives "lu s ": the flags and width "-5" are skipped, "l" is kept
  // with 'u', and "%%" adds nothing. "100%" gives "%".
  std::string out;
  for (const char* p = text; *p != 0; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p != 0 && strchr("-+ #0123456789.", *p) != nullptr) p++;
    std::string spec;
    while (*p != 0 && strchr("hlIL", *p) != nullptr) spec += *p++;  // length modifiers
    if (*p == 0) return out + "%";  // a lone % at the end
    out += spec + *p + " ";
  }
  return out;
}

// A message whose translation formats other values than the English text would make the
// installer read arguments it was never given (a crash for an extra %s).
bool SameConversions(const std::string& table, std::string& error) {
  // A table that SetMessageTableText does not load is not compared and passes this check.
  MessageTable loaded;
  if (!SetMessageTableText(loaded, table.data(), table.size())) return true;
  bool same = true;
  // Ids 0 to 1999 are compared, stopping at the first mismatch. Only ids that have an English text
  // and a translation in the table count.
  for (int id = 0; id < 2000 && same; id++) {
    const char* english = StringTableText(id);
    char translated[1024];
    if (english == nullptr ||
        !TranslateText(loaded, english, translated, sizeof translated, nullptr, kKeyMessage))
      continue;
    // The lists are compared as strings, so order matters: "%s %d" and "%d %s" differ.
    if (Conversions(translated) != Conversions(english)) {
      error = "the translation of \"" + std::string(english) + "\" formats other values (" +
              (Conversions(translated).empty() ? "none" : Conversions(translated)) +
              ") than the English text (" + Conversions(english) + "): \"" + translated + "\"";
      same = false;
    }
  }
  // Reached on both outcomes, because a mismatch ends the loop through same rather than by
  // returning.
  FreeMessageTable(loaded);
  return same;
}

const char kHeader[] =
    "; Message table of the installer. Translate the texts between the quotes and keep\r\n"
    "; the ids in front of them. Escapes: \\n line feed, \\r carriage return, \\t tab,\r\n"
    "; \\\" double quote, \\\\ backslash. Lines that are no entry (like this one) are\r\n"
    "; skipped; an entry left out keeps its English text. At most 64 KiB in all.\r\n";
}  // namespace

// Entries come in this order: the text direction, the string table's messages (only the first
// carries the "Messages" note), then each dialog's entries.
std::vector<TemplateEntry> TemplateEntries(const std::vector<DialogTexts>& dialogs) {
  std::vector<TemplateEntry> entries;
  entries.push_back({kKeyDialog, "LTR", "LTR", "LTR",
                     "Text direction: RTL lays every dialog out right to left"});
  bool first = true;
  for (int id = 0; id < 2000; id++) {
    const char* text = StringTableText(id);
    if (text == nullptr) continue;
    entries.push_back({kKeyMessage, "", text, text, first ? "Messages" : ""});
    first = false;
  }
  for (const DialogTexts& dialog : dialogs) {
    // A dialog's scale entry has an empty key and offers "100*100".
    entries.push_back({kKeyDialog, dialog.Name, "", "100*100",
                       "Dialog " + dialog.Name +
                           ": its scale (horizontal*vertical percent), caption and controls"});
    std::set<std::string> seen;
    // The caption goes before the control texts. Empty texts and repeats are skipped, and seen
    // starts fresh for each dialog.
    std::vector<std::string> texts = dialog.Texts;
    texts.insert(texts.begin(), dialog.Caption);
    for (const std::string& text : texts) {
      if (text.empty() || !seen.insert(text).second) continue;
      entries.push_back({kKeyDialog, dialog.Name, text, text, ""});
    }
  }
  return entries;
}

std::string FormatMessageTable(const std::vector<TemplateEntry>& entries) {
  // The marker is followed by CR LF, then the header.
  std::string out = Marker() + "\r\n" + kHeader;
  for (const TemplateEntry& e : entries) {
    // A note is written after a lone ";" line, which sets it apart from the entry before it.
    if (!e.Note.empty()) out += ";\r\n; " + e.Note + "\r\n";
    char id[16];
    // The id is MessageKeyId of key, prefix (null when empty) and kind, printed as 8 lowercase hex
    // digits.
    snprintf(id, sizeof id, "%08x",
             MessageKeyId(e.Key.c_str(), e.Prefix.empty() ? nullptr : e.Prefix.c_str(), e.Kind));
    out += std::string(id) + "=\"" + Escape(e.Text) + "\"\r\n";
  }
  return out;
}

bool PrepareMessageTable(const std::string& file, std::string& table, std::string& error) {
  std::string marker = Marker();
  // The marker and a CR LF are put in front only when the file does not already begin with the
  // marker; a file shorter than the marker compares unequal.
  table = file.compare(0, marker.size(), marker) == 0 ? file : marker + "\r\n" + file;
  if (table.empty() || (table.back() != '\n' && table.back() != '\r')) table += "\r\n";
  // The size is checked after the marker and the final line end are added, but before the zero
  // byte.
  if (table.size() > kMessageTableMax) {
    error = "the table is larger than 64 KiB (" + std::to_string(table.size()) + " bytes)";
    return false;
  }
  // This runs before the zero byte is appended, so only zero bytes from the file itself are
  // rejected.
  if (table.find('\0') != std::string::npos) {
    error = "the table holds a zero byte, which would end it there";
    return false;
  }
  const char signature[] = {char(kSig0), char(kSig1), char(kSig2), char(kSig3), char(kSig4),
                            char(kSig5)};
  if (table.find(std::string(signature, sizeof signature)) != std::string::npos) {
    error = "the table holds the archive's signature";
    return false;
  }
  if (!SameConversions(table, error)) return false;
  // The terminating zero is appended last, after every check, so none of the checks sees it.
  table += '\0';
  return true;
}
