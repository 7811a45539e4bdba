// Byte-level builders of block headers and archive images.
#include "pack/header_builder.h"

#include "fsys/crc32.h"
#include "fsys/filesys.h"
#include "pack/unicode_name.h"

uint16_t HeaderChecksum(const uint8_t* header, size_t size) {
  if (size < 3) return 0;
  return (uint16_t)~CrcUpdate(0xFFFFFFFFu, header + 2, size - 2);
}

// Packs the fields into one 32-bit value: year minus 1980 in bits 25..31, month in 21..24, day in
// 16..20, hour in 11..15, minute in 5..10 and second/2 in 0..4. For example, second 5 stores 2 and
// second 4 also stores 2.
uint32_t MakeDosTime(int year, int month, int day, int hour, int minute, int second) {
  return (uint32_t)(year - 1980) << 25 | (uint32_t)month << 21 | (uint32_t)day << 16 |
         (uint32_t)hour << 11 | (uint32_t)minute << 5 | (uint32_t)(second / 2);
}

Bytes FinishHeader(uint8_t blockType, uint16_t flags, const Bytes& body,
                   const CommonOverrides& common) {
  // The first two bytes are a placeholder for the checksum. They are filled in last because the
  // checksum covers the bytes after them, which must be written first.
  Bytes header;
  header.reserve(kCommonHeaderSize + body.size());
  PutU16(header, 0);
  PutU8(header, blockType);
  PutU16(header, flags);
  size_t size = kCommonHeaderSize + body.size();
  // An overridden HeaderSize is stored as given, even when it disagrees with the bytes actually
  // built. Otherwise the real size is stored, e.g. 7 + 13 body bytes = 20.
  PutU16(header, common.HeaderSize ? *common.HeaderSize : (uint16_t)size);
  PutBytes(header, body);
  uint16_t crc;
  if (common.HeaderCrc) {
    crc = *common.HeaderCrc;
  } else {
    // CrcCoverage can only narrow the checksum. A value of 0, or any value at or above the size,
    // covers everything; size 30 with coverage 20 checksums offsets 2..19.
    size_t covered = common.CrcCoverage != 0 && common.CrcCoverage < size ? common.CrcCoverage : size;
    crc = HeaderChecksum(header.data(), covered);
  }
  // The checksum goes little-endian into the two bytes reserved at offset 0, which HeaderChecksum
  // never reads.
  header[0] = (uint8_t)crc;
  header[1] = (uint8_t)(crc >> 8);
  return header;
}

// --- extended times -------------------------------------------------------------------------

namespace {

// Counts the leading bytes of a 24-bit remainder to keep so that the dropped low bytes are all
// zero: 0x120000 gives 1, 0x123400 gives 2, 0x123456 gives 3 and 0 gives 0. Bits above 24 are
// ignored.
int FewestRemainderBytes(uint32_t remainder) {
  remainder &= 0xFFFFFF;
  if (remainder == 0) return 0;
  if ((remainder & 0xFFFF) == 0) return 1;
  if ((remainder & 0xFF) == 0) return 2;
  return 3;
}

}  // namespace

// Each of the four times owns one flags nibble, with time 0 in bits 12..15 down to time 3 in bits
// 0..3. Flags come first in the output, then the fields of the present times in index order.
Bytes EncodeExtTime(const ExtTimeField times[4]) {
  uint16_t flags = 0;
  Bytes area;
  for (int i = 0; i < 4; i++) {
    const ExtTimeField& t = times[i];
    if (!t.Present) continue;
    // An explicit count of 0..3 wins even when it drops nonzero low bytes; any other value picks
    // the fewest exact bytes.
    int count = t.RemainderBytes >= 0 && t.RemainderBytes <= 3 ? t.RemainderBytes
                                                               : FewestRemainderBytes(t.Remainder);
    // For example, AddSecond with remainder 0x123400 and an automatic count gives 0x8|0x4|2 = 0xE,
    // which as time 0 sets flags 0xE000.
    uint16_t nibble = (uint16_t)(0x8 | (t.AddSecond ? 0x4 : 0) | count);
    flags = (uint16_t)(flags | nibble << ((3 - i) * 4));
    // Time 0 writes no MS-DOS time of its own here; times 1..3 write theirs before their remainder
    // bytes.
    if (i > 0) PutU32(area, t.DosTime);
    // Byte j lands at bit (j + 3 - count) * 8: the most significant bytes of 24 bits.
    for (int j = 0; j < count; j++) PutU8(area, (uint8_t)(t.Remainder >> ((j + 3 - count) * 8)));
  }
  Bytes out;
  PutU16(out, flags);
  PutBytes(out, area);
  return out;
}

// An odd second is carried by the AddSecond bit. Second 7 with remainder 0 yields flags 0xC000 and
// no remainder bytes, while second 6 with remainder 0 yields an empty area.
Bytes EncodeModTimeExt(int second, uint32_t remainder) {
  bool odd = (second & 1) != 0;
  if (!odd && remainder == 0) return Bytes();
  ExtTimeField times[4];
  times[0].Present = true;
  times[0].AddSecond = odd;
  times[0].Remainder = remainder;
  return EncodeExtTime(times);
}

// --- headers --------------------------------------------------------------------------------

Bytes MainHeaderSpec::Build() const {
  // The body is the 6 reserved bytes, then EncryptVersion only when the flag asks for it, then
  // Extra unchanged.
  Bytes body;
  PutU16(body, Reserved16);
  PutU32(body, Reserved32);
  if (Flags & MAIN_HAS_ENCRYPT_VERSION) PutU8(body, EncryptVersion);
  PutBytes(body, Extra);
  return FinishHeader(BLOCK_MAIN, Flags, body, Common);
}

// Clearing FILE_UNICODE_NAME keeps the flag set by an earlier name form from outliving the name.
void EntrySpec::SetNarrowName(const std::string& oem) {
  NameField.assign(oem.begin(), oem.end());
  Flags = (uint16_t)(Flags & ~FILE_UNICODE_NAME);
}

void EntrySpec::SetUtf8Name(const std::string& utf8) {
  NameField.assign(utf8.begin(), utf8.end());
  Flags |= FILE_UNICODE_NAME;
}

// The field is the narrow name, a zero byte, then the packed form. By default the stored name
// length counts all three parts.
void EntrySpec::SetPackedName(const std::string& oem, const std::u16string& wide) {
  NameField.assign(oem.begin(), oem.end());
  NameField.push_back(0);
  PutBytes(NameField, EncodePackedUnicode(oem, wide));
  Flags |= FILE_UNICODE_NAME;
}

// For example, "a.txt" with version 3 gives the name "a.txt;3". SetNarrowName clears
// FILE_UNICODE_NAME before FILE_VERSIONED is added.
void EntrySpec::SetVersionedName(const std::string& oem, int version) {
  SetNarrowName(oem + ";" + std::to_string(version));
  Flags |= FILE_VERSIONED;
}

EntrySpec EntrySpec::File(const std::string& oemName) {
  EntrySpec spec;
  spec.Attributes = kAttrArchive;
  spec.SetNarrowName(oemName);
  return spec;
}

EntrySpec EntrySpec::Directory(const std::string& oemName) {
  EntrySpec spec;
  spec.Flags = FILE_DIRECTORY;
  spec.Attributes = kAttrDirectory;
  spec.SetNarrowName(oemName);
  return spec;
}

EntrySpec EntrySpec::SubBlock(const std::string& name, uint32_t subFlags) {
  EntrySpec spec;
  spec.BlockType = BLOCK_SUB;
  spec.Attributes = subFlags;
  spec.SetNarrowName(name);
  return spec;
}

// Flags alone decide which optional parts are written. A filled Salt or ExtTime is dropped without
// its flag, and with FILE_LARGE a PackedSize of 0x100000005 writes 5 here and 1 after Attributes.
Bytes EntrySpec::Build() const {
  Bytes body;
  PutU32(body, (uint32_t)PackedSize);
  PutU32(body, (uint32_t)UnpackedSize);
  PutU8(body, HostSystem);
  PutU32(body, DataCrc);
  PutU32(body, ModTime);
  PutU8(body, UnpackVersion);
  PutU8(body, Method);
  // An overridden NameLength is stored as given, while NameField is still written in full.
  PutU16(body, NameLength ? *NameLength : (uint16_t)NameField.size());
  PutU32(body, Attributes);
  if (Flags & FILE_LARGE) {
    PutU32(body, (uint32_t)(PackedSize >> 32));
    PutU32(body, (uint32_t)(UnpackedSize >> 32));
  }
  PutBytes(body, NameField);
  PutBytes(body, SubData);
  if (Flags & FILE_SALT) body.insert(body.end(), Salt, Salt + 8);
  if (Flags & FILE_EXT_TIME) PutBytes(body, ExtTime);
  PutBytes(body, Extra);
  return FinishHeader(BlockType, Flags, body, Common);
}

Bytes EndSpec::Build() const {
  Bytes body;
  // Each optional field appears only with its flag, in a fixed order: the 4-byte data CRC, then
  // the 2-byte volume number.
  if (Flags & END_DATA_CRC) PutU32(body, ArchiveDataCrc);
  if (Flags & END_VOLUME_NUMBER) PutU16(body, VolumeNumber);
  PutBytes(body, Extra);
  return FinishHeader(BLOCK_END, Flags, body, Common);
}

Bytes GenericSpec::Build() const {
  Bytes body;
  // With BLOCK_ADDED_SIZE, the 4-byte AddedSize comes right after the common part and before Body.
  if (Flags & BLOCK_ADDED_SIZE) PutU32(body, AddedSize);
  PutBytes(body, Body);
  return FinishHeader(BlockType, Flags, body, Common);
}

GenericSpec GenericSpec::OldComment(const Bytes& sixBytes) {
  GenericSpec spec;
  spec.BlockType = BLOCK_OLD_COMMENT;
  spec.Body = sixBytes;
  return spec;
}

// The spec is taken by value, so these changes stay local. With keepFields the caller's sizes, CRC
// and method are kept even when they disagree with `data`; the data is appended right after the
// header.
Bytes StoredBlock(EntrySpec spec, const Bytes& data, bool keepFields) {
  if (!keepFields) {
    spec.PackedSize = spec.UnpackedSize = data.size();
    spec.DataCrc = ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
    spec.Method = METHOD_STORED;
  }
  Bytes block = spec.Build();
  PutBytes(block, data);
  return block;
}

Bytes ArchiveSignature() { return Bytes{kSig0, kSig1, kSig2, kSig3, kSig4, kSig5, kSig6}; }

// The main header is always written; the prefix, signature and end block are optional, and Blocks
// are appended unchanged in order.
Bytes ArchiveImage::Build() const {
  Bytes image = Prefix;
  if (WithSignature) PutBytes(image, ArchiveSignature());
  PutBytes(image, Main.Build());
  for (const Bytes& block : Blocks) PutBytes(image, block);
  if (WithEnd) PutBytes(image, End.Build());
  return image;
}
