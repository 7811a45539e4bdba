// Message tables for zop: the template a translator fills in, and the checked table that
// zop sfx --lang places between the module and the archive.
#pragma once
#include <string>
#include <vector>

#include "installer/pe_dialogs.h"

struct TemplateEntry {
  int Kind;            // kKeyMessage or kKeyDialog
  std::string Prefix;  // the template name of a dialog text
  std::string Key;     // the English text (empty for a dialog's scale)
  std::string Text;    // the text the template offers
  std::string Note;    // comment line written above the entry, if any
};

// Every entry of a module: the direction, the string table's messages, and per dialog its
// scale, caption and control texts (each text once).
std::vector<TemplateEntry> TemplateEntries(const std::vector<DialogTexts>& dialogs);
// The table text: marker, explanations, one escaped entry a line (CR LF line ends).
std::string FormatMessageTable(const std::vector<TemplateEntry>& entries);
// The bytes placed before the archive for a table file: the marker put in front when the
// file lacks it, a line end and a zero byte after it. False, with the reason in error,
// for a table that is too large, holds bytes that would end it or the search early, or
// translates a message with other conversions (%s ...) than its English text.
bool PrepareMessageTable(const std::string& file, std::string& table, std::string& error);
