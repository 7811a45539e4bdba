// Message-table templates and tables for zop sfx: a template filled in by a translator is
// read back entry for entry; tables that would break the installer are refused.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "console/lang_table.h"
#include "core/messages.h"
#include "script/message_table.h"
#include "tests/support/run_zop.h"
#include "tests/support/temp_dir.h"

namespace {
std::vector<DialogTexts> SampleDialogs() {
  return {{"STARTDLG", "Setup", {"", "&Destination folder", "Install", "Cancel", "Install"}},
          {"RENAMEDLG", "Rename", {"Rename file", "to", "OK", "Cancel"}}};
}

std::string Translate(const MessageTable& table, const TemplateEntry& e) {
  char out[1024];
  TranslateText(table, e.Key.c_str(), out, sizeof out,
                e.Prefix.empty() ? nullptr : e.Prefix.c_str(), e.Kind);
  return out;
}

// Loads the table as the module would: from a file, the table between image and archive.
std::string LoadAndTranslate(const std::string& table, const std::vector<TemplateEntry>& entries,
                             std::vector<std::string>& results) {
  std::string prepared, error;
  if (!PrepareMessageTable(table, prepared, error)) return error;
  TempDir dir;
  std::string path = dir / "setup.exe";
  WriteFileBytes(path, std::string(4000, 'M') + prepared + std::string("Zop!\x1a\x07\x00", 7));
  MessageTable loaded;
  if (!LoadMessageTableFile(loaded, path.c_str(), nullptr)) return "not found";
  for (const TemplateEntry& e : entries) results.push_back(Translate(loaded, e));
  FreeMessageTable(loaded);
  return "";
}
}  // namespace

TEST(LangTemplate, HoldsEveryTextOnce) {
  std::vector<TemplateEntry> entries = TemplateEntries(SampleDialogs());
  int messages = 0, start = 0, direction = 0;
  for (const TemplateEntry& e : entries) {
    if (e.Kind == kKeyMessage) messages++;
    if (e.Prefix == "STARTDLG") start++;
    if (e.Prefix == "LTR") direction++;
  }
  int strings = 0;
  for (int id = 0; id < 2000; id++) strings += StringTableText(id) != nullptr;
  EXPECT_EQ(messages, strings);
  EXPECT_EQ(start, 5);  // scale, caption, three distinct control texts
  EXPECT_EQ(direction, 1);
}

TEST(LangTemplate, FilledTemplateReadsBackEntryForEntry) {
  std::vector<TemplateEntry> entries = TemplateEntries(SampleDialogs());
  // The untouched template gives every English text back (and the defaults).
  std::vector<std::string> english;
  ASSERT_EQ(LoadAndTranslate(FormatMessageTable(entries), entries, english), "");
  for (size_t i = 0; i < entries.size(); i++) EXPECT_EQ(english[i], entries[i].Text);

  // Every text changed, with the characters that need escapes.
  std::vector<TemplateEntry> changed = entries;
  for (size_t i = 0; i < changed.size(); i++)
    changed[i].Text = "#" + std::to_string(i) + " \"q\" a\\b\ttab\nline " + entries[i].Text;
  std::vector<std::string> translated;
  ASSERT_EQ(LoadAndTranslate(FormatMessageTable(changed), entries, translated), "");
  for (size_t i = 0; i < entries.size(); i++) {
    EXPECT_EQ(translated[i], changed[i].Text) << entries[i].Key;
  }
}

// One table line translating the message `english` (an entry of the module's string table).
std::string Entry(const char* english, const char* translated) {
  char id[16];
  snprintf(id, sizeof id, "%08x", MessageKeyId(english, nullptr, kKeyMessage));
  return std::string(id) + "=\"" + translated + "\"\r\n";
}

TEST(LangTemplate, TablesThatWouldBreakTheInstallerAreRefused) {
  std::string table, error;
  struct Case {
    const char* what;
    std::string file;
    bool ok;
  } cases[] = {
      {"entries without the marker", "12345678=\"x\"", true},
      {"zero byte", std::string("12345678=\"x\"\0", 13), false},
      {"archive signature", "x Zop!\x1a\x07 x", false},
      {"larger than 64 KiB", std::string(70000, ';'), false},
      {"a message's %s kept", Entry("Extracting %s", "Entpacke %s ..."), true},
      {"%% and width are no conversions", Entry("Extracting %s", "100%% %-20s"), true},
      {"a message's %s dropped", Entry("Extracting %s", "Entpacke"), false},
      {"an extra %s", Entry("Extracting %s", "%s nach %s"), false},
      {"%d for %s", Entry("Extracting %s", "Entpacke %d"), false},
      {"a lone % at the end", Entry("Extracting %s", "Entpacke %s %"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrepareMessageTable(c.file, table, error), c.ok) << c.what << ": " << error;
    if (c.ok) {
      char marker[kMessageMarkerSize];
      MessageMarker(marker);
      EXPECT_EQ(table.compare(0, kMessageMarkerSize, std::string(marker, kMessageMarkerSize)), 0);
      EXPECT_EQ(table.back(), '\0');
    }
  }
}

TEST(LangTemplate, ZopWritesTheModulesOwnTexts) {
  TempDir dir;
  ZopRun run = RunZop({"sfx", "--lang-template", dir / "template.txt"});
  if (run.exitCode == 6) GTEST_SKIP() << "no module built next to zop: " << run.err;
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string text;
  ASSERT_TRUE(ReadFileBytes(dir / "template.txt", text));
  // Every dialog of the module, with its scale entry, caption and a control text.
  for (const char* name : {"STARTDLG", "LICENSEDLG", "REPLACEFILEDLG", "RENAMEDLG", "GETPASSWORD1",
                           "ASKNEXTVOL"}) {
    char scale[32];
    snprintf(scale, sizeof scale, "%08x=\"100*100\"", MessageKeyId("", name, kKeyDialog));
    EXPECT_NE(text.find(scale), std::string::npos) << name;
  }
  char install[64];
  snprintf(install, sizeof install, "%08x=\"Install\"", MessageKeyId("Install", "STARTDLG", kKeyDialog));
  EXPECT_NE(text.find(install), std::string::npos);
  // As a table the template is accepted as it is.
  std::string table, error;
  EXPECT_TRUE(PrepareMessageTable(text, table, error)) << error;
}
