// The variable fields of file and sub-block headers: names in their three stored forms,
// separator normalisation, MS-DOS times and the extended-time area.
#pragma once
#include "core/base.h"
#include "fsys/timerec.h"

class HeaderBuffer;
struct EntryHeader;

// Decodes the packed Unicode form that follows the narrow name and its zero byte in the
// name field. Reads only inside the field: a run that would refer to bytes past its end
// ends the name there. Writes at most limit units, terminator included; returns the length.
size_t DecodePackedName(const uint8* field, size_t fieldSize, size_t narrowSize, wchar* out,
                        size_t limit);

// Name of a file header from its name field (size bytes): narrow Name (OEM, at most 1023
// bytes) and WideName; clears FILE_UNICODE_NAME in flags when no wide name results.
// Separators come out as "\".
void DecodeEntryName(const uint8* field, size_t size, uint16& flags, char* name, wchar* wideName);
// Name of a sub-block: the field as a narrow name (at most 1023 bytes).
void DecodeNarrowName(const uint8* field, size_t size, char* name);

// "/" becomes "\"; the narrow form steps over double-byte characters.
void NormalizeSeparators(char* name);
void NormalizeSeparators(wchar* name);

// TimeRecord of an MS-DOS date and time value (remainder 0).
TimeRecord TimeFromDos(uint32 dosTime);
// Reads the extended-time area into the header's MTime, CTime, ATime and ArcTime.
void DecodeExtendedTimes(HeaderBuffer& buffer, EntryHeader& header);
