// MessageTable: translated texts placed in the program's file between the program image and
// the archive, looked up by the CRC-32 of a kind tag, a prefix and the English text.
// Portable: the module loads it at start-up, zop reads it to list and check tables.
#pragma once
#include "core/base.h"

// Kinds of keys: messages of the string table ("s") and dialog texts ("$").
constexpr int kKeyMessage = 0;
constexpr int kKeyDialog = 1;

// Largest table, counted from its marker.
constexpr size_t kMessageTableMax = 65536;

// The table's marker as it stands in a file: "***messages**".
constexpr size_t kMessageMarkerSize = 13;
void MessageMarker(char* out);  // writes the 13 marker bytes (no terminator)

struct MessageTable {
  char* text = nullptr;    // decoded table; entries divided by kEntrySeparator bytes
  size_t length = 0;
  bool rightToLeft = false;
};
extern MessageTable gMessageTable;  // the process-wide table

constexpr char kEntrySeparator = 0x0C;

// Searches the file for the marker (before the archive's signature) and loads the table
// into `table`. False, with the table left empty, when there is none.
bool LoadMessageTableFile(MessageTable& table, const char* fileName, const wchar* wideName);
// Decodes a raw table (up to its first zero byte) in place: escapes to their characters,
// raw line ends to separators. Returns the decoded length.
size_t DecodeMessageTable(char* text);
// Takes a decoded copy of raw table bytes (at most kMessageTableMax of them).
bool SetMessageTableText(MessageTable& table, const char* raw, size_t size);
void FreeMessageTable(MessageTable& table);

// The entry id of a key: CRC-32 of the tag ("s" or "$"), the prefix and the key.
uint32 MessageKeyId(const char* key, const char* prefix, int kind);

// Looks up the translation of key; out (outSize bytes) receives it, or the key itself when
// there is no table or no entry. out may be the key's own buffer. True when translated.
bool TranslateText(const MessageTable& table, const char* key, char* out, size_t outSize,
                   const char* prefix, int kind);

// A dialog's scale from its entry text "H*V": percentages; 100 and 100 without a "*".
void ParseScale(const char* text, int* horizontal, int* vertical);

// Entries in the table (lines of the entry form), for listings.
int CountMessageEntries(const MessageTable& table);
