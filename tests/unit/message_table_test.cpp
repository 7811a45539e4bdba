// The message table: finding it in a program file, decoding, and looking texts up by id.
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "fsys/crc32.h"
#include "script/message_table.h"
#include "tests/support/temp_dir.h"

namespace {
// Returns all kMessageMarkerSize bytes of the marker, embedded zero bytes included, because the
// string is built from an explicit length and not from a terminator.
std::string Marker() {
  char m[kMessageMarkerSize];
  MessageMarker(m);
  return std::string(m, kMessageMarkerSize);
}

// Formats the key id as eight lower-case hex digits, the only form an entry's id can take to match
// (EntryForms shows an upper-case id never does).
std::string Id(const char* key, const char* prefix, int kind) {
  char text[16];
  snprintf(text, sizeof text, "%08x", MessageKeyId(key, prefix, kind));
  return text;
}

// One table line: id, '=', the text in double quotes, then CR LF.
std::string Entry(const std::string& id, const std::string& text) {
  return id + "=\"" + text + "\"\r\n";
}

// Translates into a 1024-byte buffer; when the table has no entry for the key, the tests expect
// the key itself back.
std::string Translate(const MessageTable& table, const char* key, const char* prefix = nullptr,
                      int kind = kKeyMessage) {
  char out[1024];
  TranslateText(table, key, out, sizeof out, prefix, kind);
  return out;
}

// The 7 archive signature bytes; the explicit length keeps the trailing zero byte, which a plain C
// string would drop.
const std::string kArchiveStart("Zop!\x1a\x07\x00", 7);

// Writes the given bytes as a program file in a temporary folder and loads its table there; the
// file only has to exist during the constructor. The destructor frees the table whether or not one
// was found.
struct LoadedTable {
  MessageTable table;
  bool found = false;
  explicit LoadedTable(const std::string& fileBytes) {
    TempDir dir;
    std::string path = dir / "program.exe";
    WriteFileBytes(path, fileBytes);
    found = LoadMessageTableFile(table, path.c_str(), nullptr);
  }
  ~LoadedTable() { FreeMessageTable(table); }
};
}  // namespace

// The id is the complemented CRC-32 of a tag character, the prefix and the text: "$" + "STARTDLG"
// + text for a dialog key, and "s" + text for a message key without prefix, e.g. "Close" hashes as
// the 6 bytes "sClose".
TEST(MessageTable, IdIsCrcOfTagPrefixAndText) {
  const char key[] = "$STARTDLG&Destination folder";
  EXPECT_EQ(MessageKeyId("&Destination folder", "STARTDLG", kKeyDialog),
            ~CrcUpdate(0xFFFFFFFFu, key, strlen(key)));
  EXPECT_EQ(MessageKeyId("Close", nullptr, kKeyMessage), ~CrcUpdate(0xFFFFFFFFu, "sClose", 6));
}

TEST(MessageTable, FoundBeforeTheArchiveOnly) {
  std::string program(30000, 'M');
  std::string table = Marker() + "\r\n" + Entry(Id("Close", nullptr, kKeyMessage), "Schliessen");
  struct Case {
    const char* what;
    std::string file;
    bool found;
  } cases[] = {
      {"no table", program + kArchiveStart + "archive", false},
      {"table before the archive", program + table + kArchiveStart + "archive", true},
      {"table after the archive", program + kArchiveStart + "archive" + table, false},
      // Blocks overlap by 16 bytes: a marker across a block boundary is still found.
      {"marker across a block boundary", std::string(8190, 'M') + table + kArchiveStart, true},
      {"the program's own copy of the marker", program + std::string("\0*messages***", 13) +
                                                    "\r\n" + kArchiveStart, false},
  };
  // A file without a usable table must still translate: the key comes back unchanged.
  for (const Case& c : cases) {
    LoadedTable loaded(c.file);
    EXPECT_EQ(loaded.found, c.found) << c.what;
    EXPECT_EQ(Translate(loaded.table, "Close"), c.found ? "Schliessen" : "Close") << c.what;
  }
}

TEST(MessageTable, EntryForms) {
  std::string id = Id("Error", nullptr, kKeyMessage);
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  struct Case {
    const char* what;
    std::string line;
    const char* expected;
  } cases[] = {
      {"plain", Entry(id, "Fehler"), "Fehler"},
      {"upper-case id never matches", Entry(upper, "Fehler"), "Error"},
      {"escaped quote", Entry(id, "say \\\"no\\\""), "say \"no\""},
      {"inner quotes: the text ends at the last quote", Entry(id, "a \"b\" c"), "a \"b\" c"},
      {"escapes", Entry(id, "t\\tn\\nr\\rb\\\\x\\q"), "t\tn\nr\rb\\x\\q"},
      {"missing quote after =", id + "=Fehler\r\n", "Error"},
      {"lone line feeds end lines", id + "=\"LF\"\n", "LF"},
      {"blank before the id", " " + Entry(id, "Fehler"), "Error"},
  };
  for (const Case& c : cases) {
    // Only a lone LF follows the marker here, so a bare line feed is accepted after the marker as
    // well as at the end of an entry.
    std::string raw = Marker() + "\n" + c.line;
    MessageTable table;
    ASSERT_TRUE(SetMessageTableText(table, raw.data(), raw.size()));
    EXPECT_EQ(Translate(table, "Error"), c.expected) << c.what;
    FreeMessageTable(table);
  }
}

TEST(MessageTable, SixtyFourKiBLimitCountsFromTheMarker) {
  std::string head = Marker() + "\r\n";
  std::string early = Entry(Id("Close", nullptr, kKeyMessage), "Zu");
  std::string late = Entry(Id("Error", nullptr, kKeyMessage), "Fehler");
  // The filler is sized so that head + early + filler + "\r\n" comes to kMessageTableMax - 2
  // bytes, putting the start of "late" 2 bytes before the limit; the 5000 leading bytes do not
  // count, since the limit is measured from the marker.
  std::string filler(kMessageTableMax - head.size() - early.size() - 4, '#');
  // "late" begins 2 bytes before the limit: only its first bytes are in the table.
  std::string file = std::string(5000, 'M') + head + early + filler + "\r\n" + late + kArchiveStart;
  LoadedTable loaded(file);
  ASSERT_TRUE(loaded.found);
  EXPECT_EQ(Translate(loaded.table, "Close"), "Zu");
  EXPECT_EQ(Translate(loaded.table, "Error"), "Error");
  // Only "early" survives; the cut-off "late" line is not counted.
  EXPECT_EQ(CountMessageEntries(loaded.table), 1);
}

TEST(MessageTable, ZeroByteEndsTheTable) {
  std::string raw = Marker() + "\r\n" + Entry(Id("Close", nullptr, kKeyMessage), "Zu") +
                    std::string(1, '\0') + Entry(Id("Error", nullptr, kKeyMessage), "Fehler");
  // The entry after the zero byte is never read, so "Error" stays untranslated.
  LoadedTable loaded(std::string(100, 'M') + raw + kArchiveStart);
  EXPECT_EQ(Translate(loaded.table, "Close"), "Zu");
  EXPECT_EQ(Translate(loaded.table, "Error"), "Error");
}

// An empty table, as an empty file gives it (no bytes, a null pointer), is a table without
// entries: every text stays as it is.
TEST(MessageTable, EmptyTableWithoutBytes) {
  MessageTable table;
  ASSERT_TRUE(SetMessageTableText(table, nullptr, 0));
  EXPECT_EQ(table.length, 0u);
  EXPECT_EQ(CountMessageEntries(table), 0);
  EXPECT_EQ(Translate(table, "Error"), "Error");
  FreeMessageTable(table);
}

TEST(MessageTable, OutputBoundsAndSameBuffer) {
  std::string raw = Marker() + "\r\n" + Entry(Id("Close", nullptr, kKeyMessage), std::string(600, 'x'));
  MessageTable table;
  ASSERT_TRUE(SetMessageTableText(table, raw.data(), raw.size()));
  char small[16];
  // A 16-byte buffer receives 15 bytes of the 600-byte text plus the terminator.
  TranslateText(table, "Close", small, sizeof small, nullptr, kKeyMessage);
  EXPECT_EQ(std::string(small), std::string(15, 'x'));
  char inPlace[1024] = "Close";
  // Key and output share one buffer; the whole 600-byte text still comes out, so the key must be
  // fully read before writing starts.
  EXPECT_TRUE(TranslateText(table, inPlace, inPlace, sizeof inPlace, nullptr, kKeyMessage));
  EXPECT_EQ(strlen(inPlace), 600u);
  char missing[8] = "Other";
  // A missing key returns false and leaves the buffer as it was.
  EXPECT_FALSE(TranslateText(table, missing, missing, sizeof missing, nullptr, kKeyMessage));
  EXPECT_STREQ(missing, "Other");
  FreeMessageTable(table);
  // No table at all: the key comes back.
  EXPECT_EQ(Translate(table, "Close"), "Close");
}

TEST(MessageTable, ScaleEntries) {
  struct Case {
    const char* text;
    int h, v;
  } cases[] = {
      {"120*110", 120, 110}, {" 120*110", 0, 110}, {"120", 100, 100},
      {"", 100, 100},        {"90*x", 90, 0},      {"150*200px", 150, 200},
  };
  for (const Case& c : cases) {
    int h = -1, v = -1;
    // From the cases: "h*v" gives both numbers; a missing '*' or an empty text gives 100 for both;
    // a leading blank gives 0 for h; a non-number after '*' gives 0 for v; trailing letters after
    // a number are ignored.
    ParseScale(c.text, &h, &v);
    EXPECT_EQ(h, c.h) << c.text;
    EXPECT_EQ(v, c.v) << c.text;
  }
  // The scale of a dialog is the entry of the empty text with the template name.
  std::string raw = Marker() + "\r\n" + Entry(Id("", "STARTDLG", kKeyDialog), "120*110");
  MessageTable table;
  ASSERT_TRUE(SetMessageTableText(table, raw.data(), raw.size()));
  EXPECT_EQ(Translate(table, "", "STARTDLG", kKeyDialog), "120*110");
  // A dialog without an entry translates to its key, here the empty string.
  EXPECT_EQ(Translate(table, "", "LICENSEDLG", kKeyDialog), "");
  FreeMessageTable(table);
}
