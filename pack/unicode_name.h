// Stored names of entries: the packed Unicode name form and the choice of name form
// (plain narrow, narrow + packed Unicode, or UTF-8) that zop a makes for each entry.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "fsys/utf8_strict.h"

// Packs `wide` into the packed Unicode form that follows the narrow name and its zero byte
// in a name field. `narrow` is the narrow name that precedes it in the field: runs of
// opcode 3 copy (and optionally shift) its bytes at the same positions, so the result is
// only valid behind exactly this narrow name. The first byte of the result is the high
// byte H; the result is never empty. `wide` must not contain a zero unit.
std::vector<uint8_t> EncodePackedUnicode(const std::string& narrow, const std::u16string& wide);

// The name field of an entry and whether its header gets FILE_UNICODE_NAME.
struct StoredName {
  std::vector<uint8_t> Field;
  bool Unicode = false;
};

// Limits the reader applies: narrow names keep at most 1023 bytes, wide names at most 1023
// units, and at most 4095 bytes of a name field are read.
constexpr size_t kMaxStoredNarrow = 1023;
constexpr size_t kMaxStoredWide = 1023;
constexpr size_t kMaxStoredField = 4095;

enum class NameError { None, NotUtf8, TooLong };

// Chooses the stored form of `name` (ANSI text, UTF-8 on this host, "\" as separators):
//  - plain ASCII: the name itself, no FILE_UNICODE_NAME;
//  - a name with a lossless OEM form (it converts back to the same ANSI text): the OEM
//    name, a zero byte and the packed Unicode form, with FILE_UNICODE_NAME;
//  - otherwise the UTF-8 text as the whole field (no zero byte), with FILE_UNICODE_NAME.
// Fails for names that are not valid UTF-8 or that the reader would cut short.
NameError MakeStoredName(const std::string& name, StoredName& out);
