// Names, separators and times of file and sub-block headers.
#include "archive/header_fields.h"

#include <string.h>

#include "archive/format.h"
#include "archive/header_buffer.h"
#include "fsys/filetime.h"
#include "fsys/textconv.h"

// Decodes a wide name from the bytes after the narrow name's zero byte: the first is a high byte,
// then each flags byte gives four two-bit ops, top bits first. Op 3 takes a length byte and copies
// length+2 characters from the narrow name at the same output positions, so 0x03 yields five; with
// bit 7 set, a correction byte follows and each character is the high byte with the narrow byte
// plus that correction.
size_t DecodePackedName(const uint8* field, size_t fieldSize, size_t narrowSize, wchar* out,
                        size_t limit) {
  size_t o = 0;
  if (limit == 0) return 0;
  // There must be at least one byte after the zero byte, the high byte, or nothing is decoded.
  if (narrowSize + 1 < fieldSize) {
    const uint8* packed = field + narrowSize + 1;
    size_t n = fieldSize - narrowSize - 1;
    uint8 high = packed[0];
    size_t i = 1;
    uint8 flags = 0;
    int flagBits = 0;
    while (i < n && o < limit) {
      if (flagBits == 0) {
        flags = packed[i++];
        flagBits = 8;
        // A flags byte that is the field's last byte has no data after it.
        if (i >= n) break;
      }
      switch (flags >> 6) {
        case 0:
          out[o++] = packed[i++];
          break;
        case 1:
          out[o++] = wchar(high * 256 + packed[i++]);
          break;
        case 2:
          if (i + 1 >= n) goto done;
          out[o++] = wchar(packed[i] + packed[i + 1] * 256);
          i += 2;
          break;
        default: {
          uint8 length = packed[i++];
          if (length & 0x80) {
            if (i >= n) goto done;
            uint8 correction = packed[i++];
            for (int k = (length & 0x7F) + 2; k > 0 && o < limit; k--, o++) {
              // Narrow bytes are indexed by output position, so output cannot run past the field.
              if (o >= fieldSize) goto done;
              out[o] = wchar(high * 256 + uint8(field[o] + correction));
            }
          } else {
            for (int k = length + 2; k > 0 && o < limit; k--, o++) {
              if (o >= fieldSize) goto done;
              out[o] = field[o];
            }
          }
          break;
        }
      }
      flags = uint8(flags << 2);
      flagBits -= 2;
    }
  }
done:
  // Keeps the terminator inside limit, dropping the last character if the output filled it.
  if (o >= limit) o = limit - 1;
  out[o] = 0;
  return o;
}

void DecodeNarrowName(const uint8* field, size_t size, char* name) {
  size_t keep = size < kNameSize - 1 ? size : kNameSize - 1;
  memcpy(name, field, keep);
  name[keep] = 0;
}

void DecodeEntryName(const uint8* field, size_t size, uint16& flags, char* name, wchar* wideName) {
  wideName[0] = 0;
  if (flags & FILE_UNICODE_NAME) {
    // Without a zero byte the field is taken as UTF-8; with one, it is the narrow name followed by
    // packed wide data.
    const uint8* zero = static_cast<const uint8*>(memchr(field, 0, size));
    if (zero == nullptr) {
      // The whole field is UTF-8; the narrow name is derived from it.
      char text[kMaxNameField + 1];
      // The field must be at most kMaxNameField bytes to fit in text.
      memcpy(text, field, size);
      text[size] = 0;
      Utf8ToWide(text, wideName, kNameSize - 1);
      char ansi[kNameSize];
      if (!WideToAnsi(wideName, ansi, sizeof ansi)) ansi[0] = 0;
      AnsiToOem(ansi, name);
    } else {
      size_t narrowSize = size_t(zero - field);
      DecodeNarrowName(field, narrowSize, name);
      DecodePackedName(field, size, narrowSize, wideName, kNameSize);
    }
    // The flag stays set only when a wide name came out.
    if (wideName[0] == 0) flags &= uint16(~FILE_UNICODE_NAME);
  } else {
    DecodeNarrowName(field, size, name);
  }
  NormalizeSeparators(name);
  NormalizeSeparators(wideName);
}

void NormalizeSeparators(char* name) {
  bool doubleByte = IsDoubleByteCodePage();
  for (char* p = name; *p;) {
    // Skips a lead byte with its trail byte, so a trail byte equal to '/' is kept; a lead byte
    // just before the terminator is not paired.
    if (doubleByte && IsLeadByte(uint8(*p)) && p[1] != 0) {
      p += 2;
      continue;
    }
    if (*p == '/') *p = '\\';
    p++;
  }
}

void NormalizeSeparators(wchar* name) {
  for (wchar* p = name; *p; p++)
    if (*p == u'/') *p = u'\\';
}

TimeRecord TimeFromDos(uint32 dosTime) {
  TimeRecord record = FromDosTime(dosTime);
  record.Remainder = 0;
  return record;
}

void DecodeExtendedTimes(HeaderBuffer& buffer, EntryHeader& header) {
  uint32 flags = buffer.TakeU16();
  TimeRecord* times[4] = {&header.MTime, &header.CTime, &header.ATime, &header.ArcTime};
  for (int i = 0; i < 4; i++) {
    // Each time has one nibble, MTime's the highest (0x8000 means MTime present with no
    // remainder): 8 present, 4 one more second, low two bits the remainder byte count.
    uint32 nibble = (flags >> ((3 - i) * 4)) & 0xF;
    if ((nibble & 0x8) == 0) continue;
    TimeRecord& time = *times[i];
    // MTime keeps its DOS time from the fixed header; the others read their own.
    if (i != 0) time = TimeFromDos(buffer.TakeU32());
    if (nibble & 0x4) time.Second++;
    uint32 count = nibble & 0x3;
    uint32 remainder = 0;
    // The bytes read fill the upper byte positions, so one byte goes to bits 16 to 23 and three
    // fill bits 0 to 23.
    for (uint32 j = 0; j < count; j++) remainder |= uint32(buffer.TakeU8()) << ((j + 3 - count) * 8);
    time.Remainder = remainder;
  }
}
